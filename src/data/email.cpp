/*
 * Builds and stores outgoing e-mail records. The sender's mail settings for CodUsuario are read
 * from ACESSO_USUARIOS, the recipient lists and subject are checked, and a row is inserted into
 * EMAILS under a number made from the clock plus a counter. Recipient, copy, body and attachment
 * lists are saved as CR-joined text limited to Windows-1252 characters. Attachments are copied
 * into a per-message folder named after that number. Errors go to MensagemErro when Automatico is
 * set, otherwise to the daily log. Database, CodUsuario and the lists must be filled after
 * NovoEMail and before SalvaEMail or ValidaEnvioEMail.
 */
#include "data/email.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "common/daily_log.h"
#include "common/ini.h"
#include "common/paths.h"
#include "common/texto.h"
#include "data/database.h"
#include "data/ponto_salvamento.h"
#include "data/query.h"

namespace fs = std::filesystem;

namespace orv {

namespace {

// Demo value, matching no real installation; a site sets its own in Orv.ini.
constexpr const char* kChavePadrao = "DEMOCHAVEORV";
// A duplicate number is retried with a fresh one; a key that keeps colliding is a fault.
constexpr int kMaxTentativas = 50;

// Returns local wall-clock time as fields. tm_year counts from 1900 and tm_mon from 0, hence the
// offsets. Milliseconds come from the epoch count modulo 1000.
TDataHora Agora() {
  const auto t = std::chrono::system_clock::now();
  const std::time_t s = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  localtime_r(&s, &tm);
  const int ms = static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count() % 1000);
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, ms};
}

// UTF-8 to code points; a malformed sequence reads as U+FFFD, one byte at a time.
std::u32string CodePoints(std::string_view s) {
  std::u32string r;
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    // n is the number of continuation bytes announced by the lead byte: 0xC3 gives 1 and 0xE2
    // gives 2. A stray continuation byte (0x80-0xBF) or 0xF8 and above gives -1.
    const int n = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
    // Keeps only the lead byte's payload bits: 0x3F>>1 keeps five bits for n=1, four for n=2 and
    // three for n=3.
    char32_t cp = n <= 0 ? c : c & (0x3F >> n);
    // The whole sequence must fit, so index i+n has to exist.
    bool ok = n >= 0 && i + n < s.size();
    for (int k = 1; ok && k <= n; ++k) {
      const unsigned char d = static_cast<unsigned char>(s[i + k]);
      ok = (d & 0xC0) == 0x80;
      cp = (cp << 6) | (d & 0x3F);
    }
    r += ok ? cp : U'\uFFFD';
    // On failure only one byte is consumed, so the bytes after it are re-read as new leads. For
    // example, C3 A9 decodes as (0x03<<6)|0x29 = 0xE9.
    i += ok ? n + 1 : 1;
  }
  return r;
}

// Makes an SQL string literal by doubling single quotes: O'Hara becomes 'O''Hara'.
std::string Quoted(const std::string& s) {
  std::string r = "'";
  for (char c : s) r += c == '\'' ? std::string("''") : std::string(1, c);
  return r + "'";
}

// Encodes one code point as 1 to 4 UTF-8 bytes, chosen by range: 0xE9 gives C3 A9.
void ParaUtf8(char32_t cp, std::string& r) {
  if (cp < 0x80) {
    r += static_cast<char>(cp);
  } else if (cp < 0x800) {
    r += static_cast<char>(0xC0 | (cp >> 6));
    r += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    r += static_cast<char>(0xE0 | (cp >> 12));
    r += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    r += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    r += static_cast<char>(0xF0 | (cp >> 18));
    r += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    r += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    r += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Characters Windows-1252 has: Latin-1 but for most of 0x80-0x9F, plus the 27 it puts there.
bool EmWindows1252(char32_t cp) {
  static constexpr char32_t kExtras[] = {0x20AC, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                         0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x017D, 0x2018,
                                         0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC,
                                         0x2122, 0x0161, 0x203A, 0x0153, 0x017E, 0x0178};
  // ASCII and 0xA0-0xFF are the same code points in the code page.
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return true;
  // The five bytes the code page leaves unassigned go through as themselves.
  if (cp == 0x81 || cp == 0x8D || cp == 0x8F || cp == 0x90 || cp == 0x9D) return true;
  return std::find(std::begin(kExtras), std::end(kExtras), cp) != std::end(kExtras);
}

bool LetraOuDigito(char16_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Characters allowed unquoted in the local part of an address. Any code unit from 128 to 255 is
// accepted as well.
bool Atomo(char16_t c) {
  static constexpr std::u16string_view kSinais = u"!#$%&'*+-=?^_{|}~`";
  return LetraOuDigito(c) || kSinais.find(c) != std::u16string_view::npos || (c >= 128 && c <= 255);
}

// Code points at or above 0x10000 become surrogate pairs. For U+1F600, 0xF600>>10 = 0x3D gives
// 0xD83D, and 0xF600&0x3FF = 0x200 gives 0xDE00.
std::u16string Utf16(std::string_view s) {
  std::u16string r;
  for (char32_t cp : CodePoints(s)) {
    if (cp >= 0x10000) {
      cp -= 0x10000;
      r += static_cast<char16_t>(0xD800 + (cp >> 10));
      r += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      r += static_cast<char16_t>(cp);
    }
  }
  return r;
}

// The key must be exactly twelve ASCII capitals, the period DescodificaSenha cycles through.
bool ChaveValida(const std::string& k) {
  return k.size() == 12 && std::all_of(k.begin(), k.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

}  // namespace

// The number is two-digit year, month, day, hour, minute and second, then a four-digit counter,
// e.g. counter 12 appended as 0012.
std::string NumeroEMail(const TDataHora& q, int contador) {
  char b[32];
  std::snprintf(b, sizeof b, "%02d%02d%02d%02d%02d%02d%04d", q.ano % 100, q.mes, q.dia, q.hora, q.minuto,
                q.segundo, contador);
  return b;
}

bool ChaveDuplicadaEMail(const std::string& m) {
  // Only the English phrase is matched case-insensitively; the other markers are looked for in the
  // raw message.
  const std::string min = MinusculasAscii(m);
  // Firebird and Oracle name the key; PostgreSQL's unique_violation (23505) reaches us as its
  // message, in English or Portuguese.
  return m.find("PRIMARY") != std::string::npos || m.find("ORA-00001") != std::string::npos ||
         m.find("23505") != std::string::npos || min.find("duplicate key value") != std::string::npos ||
         m.find("restrição de unicidade") != std::string::npos ||
         m.find("restrição exclusiva") != std::string::npos;
}

TOrvEmail::TOrvEmail() {
  // Relogio is the single time source for both new numbers and DTCRIACAO.
  Relogio = Agora;
  ChaveSenha = TIniFile(CaminhoHome("Orv.ini")).ReadString("HashSenha", "ChaveEmail", kChavePadrao);
  NovoEMail();
}

// Resets the per-message fields only; Automatico, PastaAnexos, ChaveSenha, FCodEMail and
// MensagemErro keep their values. Database is cleared too, so it must be set again before saving.
void TOrvEmail::NovoEMail() {
  IdStatus = 0;
  Remetente = TRemetente{};
  EMailDestinos.clear();
  EMailCC.clear();
  Corpo.clear();
  Anexo.clear();
  CodUsuario.clear();
  Assunto.clear();
  Database = nullptr;
}

// Splits on CR, LF or CRLF, with CRLF counting as one break. Inner empty lines are kept but a
// trailing break adds none: "a\r\n\r\nb\n" gives {"a", "", "b"}.
std::vector<std::string> TOrvEmail::Linhas(std::string_view t) {
  std::vector<std::string> r;
  std::string linha;
  size_t i = 0;
  for (; i < t.size(); ++i) {
    if (t[i] != '\r' && t[i] != '\n') {
      linha += t[i];
      continue;
    }
    if (t[i] == '\r' && i + 1 < t.size() && t[i + 1] == '\n') ++i;
    r.push_back(std::move(linha));
    linha.clear();
  }
  if (!linha.empty()) r.push_back(std::move(linha));
  return r;
}

// Joins with a bare CR. Characters outside Windows-1252, including the U+FFFD from malformed
// input, become '?', while the result stays UTF-8.
std::string TOrvEmail::JuntaLinhas(const std::vector<std::string>& linhas) {
  std::string r;
  for (size_t i = 0; i < linhas.size(); ++i) {
    if (i) r += '\r';
    for (char32_t cp : CodePoints(linhas[i])) ParaUtf8(EmWindows1252(cp) ? cp : U'?', r);
  }
  return r;
}

// State machine over UTF-16 units. Local part: 0 start, 1 atom, 2 quoted text, 3 after backslash,
// 4 after closing quote, 5 after dot. Domain: 6 label start, 7 in label, 8 after hyphen. An empty
// address counts as valid.
bool TOrvEmail::EnderecoValido(std::string_view endereco) {
  const std::u16string s = Utf16(endereco);
  if (s.empty()) return true;
  int estado = 0, rotulos = 1;
  for (char16_t c : s) {
    switch (estado) {
      case 0:
      case 5:
        if (Atomo(c)) estado = 1;
        else if (c == u'"') estado = 2;
        else return false;
        break;
      case 1:
        if (Atomo(c)) estado = 1;
        else if (c == u'.') estado = 5;
        else if (c == u'@') estado = 6;
        else return false;
        break;
      case 2:
        if (c == u'\\') estado = 3;
        else if (c == u'"') estado = 4;
        else if (c > 255 || c == u'\r') return false;
        break;
      case 3:
        estado = 2;
        break;
      case 4:
        if (c == u'.') estado = 5;
        else if (c == u'@') estado = 6;
        else return false;
        break;
      case 6:
        if (LetraOuDigito(c)) estado = 7;
        else return false;
        break;
      case 7:
        if (LetraOuDigito(c)) estado = 7;
        else if (c == u'-') estado = 8;
        else if (c == u'.') {
          estado = 6;
          ++rotulos;
        } else return false;
        break;
      case 8:
        if (LetraOuDigito(c)) estado = 7;
        else if (c != u'-') return false;
        break;
    }
  }
  return estado == 7 && rotulos >= 2;
}

bool TOrvEmail::ChecaLista(std::vector<std::string>& lista, std::string& falha) {
  const size_t n = lista.size();
  for (size_t i = 0; i < n; ++i) {
    std::string s = Apara(lista[i]);
    if (s.find(';') == std::string::npos) continue;
    bool primeiro = true;
    for (size_t p; (p = s.find(';')) != std::string::npos; s.erase(0, p + 1)) {
      if (primeiro) lista[i] = s.substr(0, p);
      else lista.push_back(s.substr(0, p));
      primeiro = false;
    }
    if (!s.empty()) lista.push_back(s);
  }
  for (const std::string& linha : lista) {
    const std::string e = Apara(linha);
    if (!EnderecoValido(e)) {
      falha = e;
      return false;
    }
  }
  return true;
}

// With no Database it returns false and leaves erro empty, so nothing is reported. Only the first
// character of the authentication and security flags is kept.
bool TOrvEmail::BuscaRemetente(std::string& erro) {
  if (!Database) return false;
  try {
    TOrvQuery q(Database);
    q.SQL.Add("SELECT EMAIL, SERVIDOR, SENHA_EMAIL, PORTA,");
    q.SQL.Add("AUTENT_EMAIL, SEGURO_EMAIL, USUARIO_EMAIL FROM ACESSO_USUARIOS");
    q.SQL.Add("WHERE CODIGO = :USUARIO");
    q.ParamByName("USUARIO").SetAsString(CodUsuario);
    q.Open();
    if (q.IsEmpty()) {
      erro = "Não encontrou dados do E-Mail";
      return false;
    }
    Remetente.Servidor = q.FieldByName("SERVIDOR").AsString();
    Remetente.EmailUsuario = q.FieldByName("EMAIL").AsString();
    Remetente.Senha = q.FieldByName("SENHA_EMAIL").AsString();
    Remetente.Porta = q.FieldByName("PORTA").AsInteger();
    Remetente.IdAutenticacao = q.FieldByName("AUTENT_EMAIL").AsString().substr(0, 1);
    Remetente.IdSeguro = q.FieldByName("SEGURO_EMAIL").AsString().substr(0, 1);
    Remetente.Usuario = q.FieldByName("USUARIO_EMAIL").AsString();
    return true;
  } catch (const std::exception& e) {
    erro = std::string("Erro na Leitura dos Dados do Destinatário : ") + e.what();
    return false;
  }
}

// Checks run in order and the first failure sets erro. ChecaLista splits the stored lists, so what
// gets saved is the split form.
bool TOrvEmail::Valida(std::string& erro) {
  std::string falha;
  if (Apara(CodUsuario).empty()) erro = "Código do Usuário não informado";
  else if (Remetente.EmailUsuario.empty()) erro = "E-mail do Usuário não cadastrado";
  else if (EMailDestinos.empty()) erro = "E-mail do destinatário não informado";
  else if (!ChecaLista(EMailDestinos, falha)) erro = "E-mail do destinatário incorreto: " + falha;
  else if (!EMailCC.empty() && !ChecaLista(EMailCC, falha)) erro = "E-mail da Cópia Oculta incorreto: " + falha;
  else if (Apara(Assunto).empty()) erro = "E-mail sem Assunto";
  return erro.empty();
}

void TOrvEmail::Reporta(const std::string& erro) {
  // An empty erro means success, so nothing is reported.
  if (erro.empty()) return;
  if (Automatico) MensagemErro = erro;
  else EscreveLogDiario(erro);  // a service has nobody to show a message box to
}

bool TOrvEmail::ValidaEnvioEMail() {
  std::string erro;
  // Valida runs only once the sender row was found.
  const bool ok = BuscaRemetente(erro) && Valida(erro);
  Reporta(erro);
  return ok;
}

// The number is not reserved here. Another writer can take it before the INSERT, which SalvaEMail
// handles by retrying on a duplicate key. After 9999 collisions each try waits a second so the
// clock part moves on.
std::string TOrvEmail::NovoNumero() {
  TOrvQuery q(Database);
  q.SQL.Add("SELECT DISTINCT 1 FROM EMAILS WHERE NUM_EMAIL = :NUM_EMAIL");
  int n = 0;
  std::string numero = NumeroEMail(Relogio(), n);
  for (;;) {
    q.Close();
    q.ParamByName("NUM_EMAIL").SetAsString(numero);
    q.Open();
    if (q.IsEmpty()) return numero;
    if (++n > 9999) std::this_thread::sleep_for(std::chrono::seconds(1));
    numero = NumeroEMail(Relogio(), n);
  }
}

// PastaAnexos is prefixed as-is, so it must end with a separator; the result is base + "EMails/E"
// + FCodEMail. With cria false the path is returned without touching the disk. On failure erro is
// set and an empty string returned.
std::string TOrvEmail::PastaDoEMail(std::string& erro, bool cria) {
  std::string base = PastaAnexos;
  if (Apara(base).empty()) base = HomeDir().string() + "/";
  const std::string emails = base + "EMails";
  const std::string pasta = emails + "/E" + FCodEMail;
  if (!cria) return pasta;
  std::error_code ec;
  if (!fs::is_directory(base, ec)) {
    erro = "Diretório do sistema não encontrado";
    return {};
  }
  // The error code is ignored; the is_directory check that follows decides.
  fs::create_directories(emails, ec);
  if (!fs::is_directory(emails, ec)) {
    erro = "Diretório de E-Mails não encontrado ou não conseguiu ser criado";
    return {};
  }
  fs::create_directories(pasta, ec);
  if (!fs::is_directory(pasta, ec)) {
    erro = "Diretório de Anexos E-Mails não encontrado ou não conseguiu ser criado";
    return {};
  }
  return pasta;
}

// FCodEMail must already name the message. It stops at the first missing or uncopyable file,
// leaving earlier copies in place. copy_options::none makes an existing destination an error, so
// two attachments with the same file name fail.
bool TOrvEmail::CopiaAnexos(std::string& erro) {
  if (Anexo.empty()) return true;
  const std::string pasta = PastaDoEMail(erro, true);
  if (!erro.empty()) return false;
  for (const std::string& arquivo : Anexo) {
    std::error_code ec;
    if (!fs::is_regular_file(arquivo, ec)) {
      erro = "Arquivo para Anexo não encontrado: " + arquivo;
      return false;
    }
    const fs::path destino = fs::path(pasta) / fs::path(arquivo).filename();
    if (!fs::copy_file(arquivo, destino, fs::copy_options::none, ec) || ec) {
      erro = "Não foi possível copiar o anexo: " + arquivo;
      return false;
    }
    // The sender may look as soon as the row says the copy is done; on a network share the
    // file can show up later than the copy call returns.
    const auto tamanho = fs::file_size(arquivo, ec);
    // Polls every 50 ms for up to 5 s until the destination reaches the source size. Running out
    // of time is not treated as a failure.
    const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < limite) {
      std::error_code e2;
      if (fs::exists(destino, e2) && fs::file_size(destino, e2) == tamanho && !e2) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  return true;
}

bool TOrvEmail::SalvaEMail() {
  std::string erro;
  bool ok = BuscaRemetente(erro) && Valida(erro);
  if (ok) {
    // A row with attachments is written as status 9 and moved to IdStatus after copying. For
    // example, IdStatus 0 with one attachment is inserted as 9, then updated to 0.
    const int status = Anexo.empty() ? IdStatus : 9;
    for (int tentativa = 1;; ++tentativa) {
      const std::string numero = NovoNumero();  // its database errors reach the caller
      try {
        TOrvQuery q(Database);
        q.SQL.Add("INSERT INTO EMAILS (");
        q.SQL.Add("NUM_EMAIL, CODUSUARIO, DSASSUNTO, DSDESTINOS, DSCC, DSCORPO,");
        q.SQL.Add("DSANEXOS, IDSTATUS, DTCRIACAO");
        q.SQL.Add(") VALUES (");
        q.SQL.Add(":NUM_EMAIL, :CODUSUARIO, :DSASSUNTO, :DSDESTINOS, :DSCC, :DSCORPO,");
        q.SQL.Add(":DSANEXOS, :IDSTATUS, :DTCRIACAO)");
        q.ParamByName("NUM_EMAIL").SetAsString(numero);
        q.ParamByName("CODUSUARIO").SetAsString(CodUsuario);
        q.ParamByName("DSASSUNTO").SetAsString(Assunto);
        q.ParamByName("DSDESTINOS").SetAsMemo(JuntaLinhas(EMailDestinos));
        q.ParamByName("DSCC").SetAsMemo(JuntaLinhas(EMailCC));
        q.ParamByName("DSCORPO").SetAsMemo(JuntaLinhas(Corpo));
        q.ParamByName("DSANEXOS").SetAsMemo(JuntaLinhas(Anexo));
        q.ParamByName("IDSTATUS").SetAsInteger(status);
        q.ParamByName("DTCRIACAO").SetAsDateTime(Relogio());
        {
          // On PostgreSQL a failed INSERT would abort the whole transaction, the caller's
          // work and the next attempt with it.
          TPontoSalvamento ponto(*Database);
          q.ExecSQL();
          ponto.Confirma();
        }
        // The commit comes before copying, so the row is visible with status 9 while files arrive.
        Database->CommitRetaining();
        FCodEMail = numero;
        if (status == 9) {
          std::string erroCopia;
          const bool copiou = CopiaAnexos(erroCopia);
          TOrvQuery u(Database);
          if (copiou) {
            u.SQL.Add("UPDATE EMAILS SET");
            u.SQL.Add("IDSTATUS = " + std::to_string(IdStatus));
          } else {
            // A failed copy removes the row, but files already copied stay in the folder.
            u.SQL.Add("DELETE FROM EMAILS");
          }
          u.SQL.Add("WHERE NUM_EMAIL = " + Quoted(numero));
          u.ExecSQL();
          Database->CommitRetaining();
          if (!copiou) {
            erro = erroCopia;
            ok = false;
          }
        }
        break;
      } catch (const std::exception& e) {
        // Only a duplicate-key error gets a fresh number, and at most kMaxTentativas attempts are
        // made. Failures of the later UPDATE or DELETE also end here.
        if (ChaveDuplicadaEMail(e.what()) && tentativa < kMaxTentativas) continue;
        erro = std::string("Erro na Gravação do E-Mail : ") + e.what();
        ok = false;
        break;
      }
    }
  }
  Reporta(erro);
  return ok;
}

// Rebuilds Anexo as full paths to the regular, non-hidden files in IdEMail's folder, sorted by
// name. The folder is created if absent. An empty argument returns before anything changes. Errors
// go to MensagemErro whatever Automatico says.
void TOrvEmail::CarregaAnexosPath(const std::vector<std::string>& poAnexos) {
  if (poAnexos.empty()) return;
  FCodEMail = IdEMail;
  Anexo.clear();
  std::string erro;
  const std::string pasta = PastaDoEMail(erro, true);
  if (!Apara(pasta).empty()) {
    std::error_code ec;
    if (fs::is_directory(pasta, ec)) {
      try {
        std::vector<std::string> nomes;
        for (const auto& e : fs::directory_iterator(pasta)) {
          const std::string nome = e.path().filename().string();
          if (e.is_regular_file() && !nome.empty() && nome[0] != '.') nomes.push_back(nome);
        }
        std::sort(nomes.begin(), nomes.end());
        for (const auto& nome : nomes) Anexo.push_back(pasta + "/" + nome);
      } catch (const std::exception& e) {
        erro = std::string("Erro ao carregar os nomes do(s) Anexo(s): \r") + e.what();
        IdStatus = 2;
      }
    } else {
      erro = "Pasta de Anexos inexistente!";
    }
  }
  if (!erro.empty()) MensagemErro = erro;
}

// Returns the folder path through psPastaAnexo and removes every file in Anexo, continuing past
// failures. fs::remove returns false for a missing file, so that also makes the result false. The
// folder itself stays.
bool TOrvEmail::ApagaAnexos(std::string& psPastaAnexo) {
  FCodEMail = IdEMail;
  std::string erro;
  psPastaAnexo = PastaDoEMail(erro, true);
  bool ok = true;
  for (const std::string& arquivo : Anexo) {
    std::error_code ec;
    if (!fs::remove(arquivo, ec) || ec) ok = false;
  }
  return ok;
}

// XORs each UTF-16 unit with key letter i%12, but a unit equal to its letter is left as it is
// instead of becoming zero. For example, 'A' under key 'B' gives 0x03.
std::string TOrvEmail::DescodificaSenha(const std::string& psSenha) const {
  if (!ChaveValida(ChaveSenha))
    throw std::invalid_argument("[HashSenha] ChaveEmail: doze letras maiúsculas");
  std::u16string s = Utf16(psSenha);
  for (size_t i = 0; i < s.size(); ++i) {
    const char16_t k = static_cast<char16_t>(ChaveSenha[i % 12]);
    if (s[i] != k) s[i] = static_cast<char16_t>(s[i] ^ k);
  }
  std::string r;
  for (size_t i = 0; i < s.size(); ++i) {
    char32_t cp = s[i];
    // Recombines a surrogate pair: D83D DE00 gives 0x10000 + (0x3D<<10) + 0x200 = 0x1F600. A lone
    // surrogate is encoded on its own.
    if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    }
    ParaUtf8(cp, r);
  }
  return r;
}

}  // namespace orv
