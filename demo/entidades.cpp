// Demo entities and product catalogue: what BuscarEntidade, EntidadeLista, ProdutoLista,
// BuscarPreco and ProdutoEstoque read.
#include "entidades.h"

#include <string>
#include <vector>

#include "comum.h"
#include "data/query.h"

namespace orv::demo {

namespace {

// A statement run once per row, its parameters bound by name in order.
class Lote {
 public:
  Lote(TOrvDatabase& db, const std::string& sql, std::vector<std::string> nomes) : q_(&db), nomes_(std::move(nomes)) {
    q_.SQL.SetText(sql);
  }
  void Linha(std::vector<TOrvValor> valores) { linhas_.push_back(std::move(valores)); }
  void Grava() {
    if (linhas_.empty()) return;
    q_.Params().SetArraySize(static_cast<int>(linhas_.size()));
    for (size_t l = 0; l < linhas_.size(); ++l)
      for (size_t c = 0; c < nomes_.size(); ++c) {
        TOrvParam& p = q_.ParamByName(nomes_[c]);
        const int i = static_cast<int>(l);
        const TOrvValor& v = linhas_[l][c];
        if (const auto* d = std::get_if<TDataHora>(&v)) p.SetAsDate(*d, i);
        else if (const auto* n = std::get_if<int64_t>(&v)) p.SetAsInteger(*n, i);
        else if (const auto* f = std::get_if<double>(&v)) p.SetAsFloat(*f, i);
        else p.SetAsString(std::get<std::string>(v), i);
      }
    q_.Execute(static_cast<int>(linhas_.size()));
    linhas_.clear();
  }

 private:
  TOrvQuery q_;
  std::vector<std::string> nomes_;
  std::vector<std::vector<TOrvValor>> linhas_;
};

TOrvValor T(const std::string& s) { return s; }
TOrvValor N(double d) { return d; }
TOrvValor D(int ano, int mes, int dia) { return TDataHora::Data(ano, mes, dia); }

const std::vector<std::string> kRuas = {"Rua XV de Novembro", "Rua das Palmeiras", "Avenida Brasil",
                                        "Rua do Comércio", "Rua Sete de Setembro", "Alameda dos Ipês"};
const std::vector<std::string> kContatos = {"Helena", "Mauro", "Conceição", "Rogério", "Vânia", "Sérgio"};
const std::vector<std::string> kTipos = {"COMPRAS", "FINANCEIRO", "GERÊNCIA"};
const std::vector<std::string> kTams = {"P", "M", "G", "GG"};

void Clientes(TOrvDatabase& db) {
  Exec(db, "INSERT INTO CIDADE_001 (COD_CID, NOME_CID, COD_EST) VALUES ('4205407', 'Florianópolis', 'SC')");
  Exec(db, "INSERT INTO CIDADE_001 (COD_CID, NOME_CID, COD_EST) VALUES ('4106902', 'Curitiba', 'PR')");
  const std::vector<std::vector<std::string>> ceps = {{"89010-100", "4202404", "Centro"},
                                                      {"89201-100", "4209102", "América"},
                                                      {"88010-100", "4205407", "Centro"},
                                                      {"80010-100", "4106902", "Batel"}};
  Lote cep(db, "INSERT INTO CADCEP_001 (CEP, COD_CID, BAIRRO, LOGR_CEP) VALUES (:CEP, :CID, :BAIRRO, :LOGR)",
           {"CEP", "CID", "BAIRRO", "LOGR"});
  for (size_t i = 0; i < ceps.size(); ++i) cep.Linha({T(ceps[i][0]), T(ceps[i][1]), T(ceps[i][2]), T(kRuas[i])});
  cep.Grava();

  // The 200 order customers (100000-100199) become complete customers of type "C".
  Lote cli(db,
           "UPDATE ENTIDADE_001 SET TIPO = '2', TIPO_ENTIDADE = 'C', CEP = :CEP, ENDERECO = :END, NUM_END = :NUM, "
           "BAIRRO = :BAIRRO, CEP_ENT = :CEP, END_ENT = :END, NUM_ENT = :NUM, BAIRRO_ENT = :BAIRRO, CEP_COB = :CEP, "
           "END_COB = :END, NUM_COB = :NUM, BAIRRO_COB = :BAIRRO, COD_PAIS = '1058', TELEFONE = :FONE, EMAIL = :EMAIL, "
           "GRUPO = '01', CREDITO = :CRED, DIAS = 30, DATA_CAD = :CAD, DT_ALTERA = :ALT, CODREP = COALESCE(CODREP, :REP), "
           "ATIVO = COALESCE(ATIVO, 'S'), BLOQUEIO = COALESCE(BLOQUEIO, 'N'), CONDICAO = '030' WHERE CODCLI = :C",
           {"CEP", "END", "NUM", "BAIRRO", "FONE", "EMAIL", "CRED", "CAD", "ALT", "REP", "C"});
  Lote com(db, "INSERT INTO CLI_COM_001 (CODCLI, CODREP, COM1, COM2) VALUES (:C, :R, :C1, 0)", {"C", "R", "C1"});
  Lote con(db,
           "INSERT INTO CONTATO_001 (CODCLI, ORDEM, NOME, TIPO, EMAIL, FONE, DT_NASC) VALUES (:C, :O, :N, :T, :E, :F, :D)",
           {"C", "O", "N", "T", "E", "F", "D"});
  Lote rec1(db,
            "INSERT INTO RECEBER_001 (FATURA, NUMERO, CODCLI, VALOR2, DESCONTO, JUROS, VAL_DEV, VALOR_PAGO, STATUS, "
            "SITUACAO, DT_VENCTO) VALUES (:F, :N, :C, :V, 0, 0, 0, :P, 'N', :S, :D)",
            {"F", "N", "C", "V", "P", "S", "D"});
  Lote rec2(db,
            "INSERT INTO RECEBER_002 (FATURA, NUMERO, CODCLI, VALOR2, DESCONTO, JUROS, VAL_DEV, VALOR_PAGO, STATUS, "
            "SITUACAO, DT_VENCTO) VALUES (:F, :N, :C, :V, 0, 0, 0, :P, 'N', :S, :D)",
            {"F", "N", "C", "V", "P", "S", "D"});
  for (int i = 0; i < 200; ++i) {
    const std::string codigo = "1" + Zeros(i, 5);
    const auto& c = ceps[static_cast<size_t>(i) % ceps.size()];
    const std::string rep = Zeros(100 + i % 12, 5);
    cli.Linha({T(c[0]), T(kRuas[static_cast<size_t>(i) % kRuas.size()]), T(std::to_string(10 + i)), T(c[2]),
               T("(47) 3322-" + Zeros(1000 + i, 4)), T("loja" + std::to_string(i) + "@clientes.example"),
               N(5000 + 250 * (i % 9)), D(2019 + i % 5, 1 + i % 12, 1 + i % 28), D(2025, 1 + i % 12, 1 + i % 28),
               T(rep), T(codigo)});
    com.Linha({T(codigo), T(rep), N(5)});
    if (i % 4 == 0) com.Linha({T(codigo), T(Zeros(100 + (i + 5) % 12, 5)), N(2.5)});
    for (int k = 0; k < 1 + i % 3; ++k) {
      const size_t n = static_cast<size_t>(i + k);
      con.Linha({T(codigo), TOrvValor(int64_t{k + 1}), T(kContatos[n % kContatos.size()]), T(kTipos[n % kTipos.size()]),
                 T("contato" + std::to_string(k + 1) + "." + std::to_string(i) + "@clientes.example"),
                 T("(47) 99" + Zeros(100 + i, 3) + "-" + Zeros(k, 4)), D(1970 + i % 30, 1 + k, 10 + k)});
    }
    // Every fifth customer owes an instalment long overdue; the others pay in the future.
    rec1.Linha({T("8" + Zeros(i, 5)), T("8" + Zeros(i, 5) + "-1"), T(codigo), N(300 + i), N(i % 2 ? 100 : 0), T("A"),
                i % 5 ? D(2099, 12, 10) : D(2024, 6, 10)});
    if (i % 2 == 0) rec2.Linha({T("9" + Zeros(i, 5)), T("9" + Zeros(i, 5) + "-1"), T(codigo), N(150), N(0), T("A"), D(2099, 12, 20)});
  }
  cli.Grava();
  com.Grava();
  con.Grava();
  rec1.Grava();
  rec2.Grava();
}

void Representantes(TOrvDatabase& db) {
  for (const char* emp : {"001", "002"}) {
    Lote rep(db, std::string("UPDATE REPRESEN_") + emp + " SET CPF = :CPF, TELEFONE = :FONE WHERE CODREP = :C",
             {"CPF", "FONE", "C"});
    for (int i = 0; i < 12; ++i) {
      const std::string d = Zeros(100 + i, 3) + Zeros(200 + i, 3) + Zeros(300 + i, 3);
      rep.Linha({T(d.substr(0, 3) + "." + d.substr(3, 3) + "." + d.substr(6, 3) + "-" + Zeros(i * 7 % 100, 2)),
                 T("(47) 3300-" + Zeros(100 + i, 4)), T(Zeros(100 + i, 5))});
    }
    rep.Grava();
  }
}

void Produtos(TOrvDatabase& db, int escala) {
  const int total = 60 * escala;
  Lote pro(db, "INSERT INTO PRODUTO_001 (CODIGO, DESCRICAO) VALUES (:C, :D)", {"C", "D"});
  Lote sku(db,
           "INSERT INTO PA_ITEN_001 (CODIGO, COR, TAM, TIPO, DEPOSITO, LOTE, BARRA, QUANTIDADE, ATIVO) VALUES (:C, "
           ":COR, :TAM, '1', 'D00001', '000000', :BARRA, 0, :A)",
           {"C", "COR", "TAM", "BARRA", "A"});
  for (int p = kProdutos; p < total; ++p) {
    const std::string codigo = "P" + Zeros(p, 4);
    pro.Linha({T(codigo), T("Peça de coleção " + std::to_string(p))});
    const int cores = 2 + p % 4;
    for (int c = 0; c < cores; ++c)
      for (size_t t = 0; t < kTams.size(); ++t)
        sku.Linha({T(codigo), T("0" + std::to_string(10 + (p + c) % 12)), T(kTams[t]),
                   T("780" + Zeros(p, 5) + Zeros(c, 2) + Zeros(static_cast<long>(t), 2)), T(c == 3 ? "N" : "S")});
    if (p % 1000 == 999) {
      pro.Grava();
      sku.Grava();
    }
  }
  pro.Grava();
  sku.Grava();

  // Every product: registration fields, one e-commerce text, two prices and the grid of its
  // first colour.
  Lote upd(db,
           "UPDATE PRODUTO_001 SET DATA_CAD = :CAD, DT_ALTERA = :ALT, UNIDADE = 'UN', GRUPO = :G, LINHA = '01', "
           "FAMILIA = '01', STATUS = 'A', ATIVO = 'S', COLECAO = :COL, MARCA = 'AUR', CODFIS = '6109.10.00', "
           "PESO = :PESO WHERE CODIGO = :C",
           {"CAD", "ALT", "G", "COL", "PESO", "C"});
  Lote eco(db, "INSERT INTO PRODUTO_ECOM_001 (CODIGO, SEQ, TITULO, DESCRICAO) VALUES (:C, 1, :T, :D)", {"C", "T", "D"});
  Lote pre(db,
           "INSERT INTO TABPRECO_001 (REGIAO, DESCRICAO, CODIGO, DESC_PRODUTO, PRECO_00, TIPO) VALUES (:R, :RD, :C, :D, :P, "
           "'P')",
           {"R", "RD", "C", "D", "P"});
  Lote ord(db, "INSERT INTO PRODUTO_ORDEM_001 (CODIGO, COR, TAM, TIPO, ORDEM) VALUES (:C, '010', :TAM, 'V', :O)",
           {"C", "TAM", "O"});
  for (int p = 0; p < total; ++p) {
    const std::string codigo = "P" + Zeros(p, 4), nome = "Peça " + std::to_string(p);
    upd.Linha({D(2024, 1 + p % 12, 1 + p % 28), D(2025, 1 + p % 12, 1 + p % 28), T("G" + Zeros(p % 300, 5)),
               T(p % 2 ? "V25" : "I25"), N(0.1 + (p % 5) / 10.0), T(codigo)});
    eco.Linha({T(codigo), T(nome + " em malha"), T("Peça da coleção Aurora, tecido " + std::to_string(p % 7 + 1))});
    pre.Linha({T("001"), T("Varejo"), T(codigo), T(nome), N(49.9 + p % 50)});
    pre.Linha({T("002"), T("Atacado"), T(codigo), T(nome), N(29.9 + p % 30)});
    for (size_t t = 0; t < kTams.size(); ++t)
      ord.Linha({T(codigo), T(kTams[t]), TOrvValor(static_cast<int64_t>(t + 1))});
    if (p % 1000 == 999) {
      for (Lote* l : {&upd, &eco, &pre, &ord}) l->Grava();
    }
  }
  for (Lote* l : {&upd, &eco, &pre, &ord}) l->Grava();
}

}  // namespace

void GeraEntidades(TOrvDatabase& erp, int escala) {
  Clientes(erp);
  Representantes(erp);
  Produtos(erp, escala);
  erp.CommitRetaining();
}

}  // namespace orv::demo
