/*
 * Renders the order PDF in two passes over the same Pintor layout code. The first run, with
 * drawing off on a 1×1 image surface, only advances the vertical cursor and counts pages. The
 * second run draws on a PDF surface and knows that count for its "Pág.: n/total" header. The
 * company logo is decoded once by libvips into a premultiplied cairo image that both runs share.
 * Pintor keeps a cursor y_ in points and a page number, and before each block calls Reserva, which
 * ends the page when the block would reach the footer band.
 */
#include "reports/pedido_pdf.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <pango/pangocairo.h>
#include <vips/vips.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <mutex>

namespace orv::relatorio {

namespace {

// A4 in points, 5 mm margins.
constexpr double kLargura = 595.276, kAltura = 841.890, kMargem = 14.173;
// Usable width between the margins: 595.276 − 2 × 14.173 = 566.93 points.
constexpr double kUtil = kLargura - 2 * kMargem;
constexpr double kRodape = 14;  // page footer band
// Columns of the grid rows.
constexpr double kXGrade = kMargem + 90, kXQtde = kMargem + 462, kXPreco = kMargem + 515,
                 kXValor = kMargem + kUtil;

// unique_ptr deleter that hands the pointer to the library's own release function F.
template <typename T, void (*F)(T*)>
struct Libera {
  void operator()(T* p) const { if (p) F(p); }
};
// Takes void* so one Objeto type can hold the font map, the context and the layout; users cast
// back with static_cast.
void UnrefObjeto(void* p) { g_object_unref(p); }
void UnrefImagem(VipsImage* p) { g_object_unref(p); }
using Cairo = std::unique_ptr<cairo_t, Libera<cairo_t, cairo_destroy>>;
using Superficie = std::unique_ptr<cairo_surface_t, Libera<cairo_surface_t, cairo_surface_destroy>>;
using Objeto = std::unique_ptr<void, Libera<void, UnrefObjeto>>;
using Fonte = std::unique_ptr<PangoFontDescription, Libera<PangoFontDescription, pango_font_description_free>>;

// std::call_once makes the first caller on any thread do the setup; a failing VIPS_INIT only has
// its error text cleared and is not reported.
void IniciaVips() {
  static std::once_flag uma;
  std::call_once(uma, [] {
    if (VIPS_INIT("OrvServicoApl") != 0) vips_error_clear();
    // Logos are decoded once per order; caching operations would only hold memory.
    vips_cache_set_max(0);
  });
}

// The logo as a cairo image at most `lado` pixels on its longer side; null when it does not
// decode.
Superficie DecodificaLogo(const std::string& bytes, int lado) {
  // No logo bytes means no logo, and libvips is never started for this order.
  if (bytes.empty()) return nullptr;
  IniciaVips();
  VipsImage* t = nullptr;
  // Width and height are both `lado`, so the image is fitted into a lado×lado box keeping its
  // proportions: a 600×300 logo at 180 becomes 180×90. The buffer argument is not const in this
  // API, hence the const_cast.
  if (vips_thumbnail_buffer(const_cast<char*>(bytes.data()), bytes.size(), &t, lado, "height", lado,
                            nullptr) != 0) {
    vips_error_clear();
    return nullptr;
  }
  std::unique_ptr<VipsImage, Libera<VipsImage, UnrefImagem>> img(t);
  VipsImage* s = nullptr;
  if (vips_colourspace(img.get(), &s, VIPS_INTERPRETATION_sRGB, nullptr) != 0) {
    vips_error_clear();
    return nullptr;
  }
  img.reset(s);
  // Three bands (RGB) get a constant alpha band of 255, fully opaque, so the copy loop can always
  // read four bytes per pixel.
  if (vips_image_get_bands(img.get()) == 3) {
    if (vips_bandjoin_const1(img.get(), &s, 255, nullptr) != 0) {
      vips_error_clear();
      return nullptr;
    }
    img.reset(s);
  }
  // Eight bits per band, the one-byte-per-channel layout the loop below reads.
  if (vips_cast_uchar(img.get(), &s, nullptr) != 0) {
    vips_error_clear();
    return nullptr;
  }
  img.reset(s);
  // Any other band count after these steps means no logo.
  if (vips_image_get_bands(img.get()) != 4) return nullptr;
  const int w = vips_image_get_width(img.get()), h = vips_image_get_height(img.get());
  size_t tamanho = 0;
  // Packed rows of w×4 bytes with no padding, owned by the caller and freed with g_free below.
  void* mem = vips_image_write_to_memory(img.get(), &tamanho);
  if (!mem) {
    vips_error_clear();
    return nullptr;
  }
  Superficie sup(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h));
  // cairo rows may be wider than w×4, so the destination is addressed with this stride while the
  // source uses w×4.
  const int passo = cairo_image_surface_get_stride(sup.get());
  // flush before writing the pixel memory directly and mark_dirty after, as cairo requires for
  // direct access.
  cairo_surface_flush(sup.get());
  unsigned char* dst = cairo_image_surface_get_data(sup.get());
  const unsigned char* src = static_cast<const unsigned char*>(mem);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const unsigned char* p = src + (static_cast<size_t>(y) * w + x) * 4;
      const unsigned a = p[3];
      // CAIRO_FORMAT_ARGB32 holds premultiplied alpha in one native-endian 32-bit word. A pixel
      // R=200, G=0, B=0, A=128 stores red as 200×128/255 = 100, giving 0x80640000.
      const uint32_t px = (a << 24) | ((p[0] * a / 255) << 16) | ((p[1] * a / 255) << 8) | (p[2] * a / 255);
      *reinterpret_cast<uint32_t*>(dst + static_cast<size_t>(y) * passo + x * 4) = px;
    }
  g_free(mem);
  cairo_surface_mark_dirty(sup.get());
  return sup;
}

// Parts on one line: a stored address may carry line breaks of its own.
std::string Junta(std::initializer_list<std::string> partes, const char* sep) {
  std::string r;
  for (const auto& p : partes) {
    // An empty first part adds no separator; an empty later part still adds one.
    if (!r.empty()) r += sep;
    for (size_t i = 0; i < p.size(); ++i) {
      // A CR followed by LF is skipped so the pair turns into one space: {"Rua A\r\nFundos",
      // "Centro"} with " - " gives "Rua A Fundos - Centro".
      if (p[i] == '\r' && i + 1 < p.size() && p[i + 1] == '\n') continue;
      r += p[i] == '\r' || p[i] == '\n' ? ' ' : p[i];
    }
  }
  return r;
}

// Draws the report; with `desenha` false it only lays the pages out. Returns the page count.
class Pintor {
 public:
  // `total` is only printed in the page header, and the measuring run passes 0. cr, d and logo are
  // borrowed and must outlive the painter.
  Pintor(cairo_t* cr, const DadosPDF& d, cairo_surface_t* logo, bool desenha, int total)
      : cr_(cr), d_(d), logo_(logo), desenha_(desenha), total_(total) {
    mapa_.reset(pango_cairo_font_map_new());
    contexto_.reset(pango_font_map_create_context(static_cast<PangoFontMap*>(mapa_.get())));
    // One unit is one point, as on the PDF surface.
    pango_cairo_context_set_resolution(static_cast<PangoContext*>(contexto_.get()), 72);
    layout_.reset(pango_layout_new(static_cast<PangoContext*>(contexto_.get())));
  }

  // Rows of one product must be adjacent. A product header is written whenever codigo differs from
  // the row before, and its subtotal when it differs from the row after, so separated rows of one
  // product print as several groups.
  int Executa() {
    NovaPagina();
    CabecalhoPedido();
    double qtdeProduto = 0, valorProduto = 0, qtdeTotal = 0, valorTotal = 0;
    for (size_t i = 0; i < d_.itens.size(); ++i) {
      const ItemPDF& it = d_.itens[i];
      const bool novo = i == 0 || it.codigo != d_.itens[i - 1].codigo;
      if (novo) {
        // Keeps the product title and column heading (13 + 13) on one page with the first colour
        // row (12).
        Reserva(26 + 12);
        Texto(kMargem, y_, kUtil, it.codigo + "  " + it.descricao, "DejaVu Sans Bold 9");
        y_ += 13;
        // The size line and the Qtde./Preço/Valor headings share one row.
        Grade(it.tamanhos, true);
        Texto(kXQtde - 40, y_, 40, "Qtde.", "DejaVu Sans Bold 8", PANGO_ALIGN_RIGHT);
        Texto(kXPreco - 50, y_, 50, "Preço", "DejaVu Sans Bold 8", PANGO_ALIGN_RIGHT);
        Texto(kXValor - 50, y_, 50, "Valor", "DejaVu Sans Bold 8", PANGO_ALIGN_RIGHT);
        y_ += 13;
        qtdeProduto = valorProduto = 0;
      }
      Reserva(12);
      Texto(kMargem + 4, y_, kXGrade - kMargem - 8, it.dsCor, "DejaVu Sans 8");
      Grade(it.quantidades, false);
      Texto(kXQtde - 40, y_, 40, FormataNumero(it.quantidade, 0), "DejaVu Sans 8", PANGO_ALIGN_RIGHT);
      Texto(kXPreco - 50, y_, 50, FormataNumero(it.preco, 2), "DejaVu Sans 8", PANGO_ALIGN_RIGHT);
      Texto(kXValor - 50, y_, 50, FormataNumero(it.valor, 2), "DejaVu Sans 8", PANGO_ALIGN_RIGHT);
      y_ += 12;
      qtdeProduto += it.quantidade;
      valorProduto += it.valor;
      qtdeTotal += it.quantidade;
      valorTotal += it.valor;
      if (i + 1 == d_.itens.size() || d_.itens[i + 1].codigo != it.codigo) {
        Reserva(16);
        Texto(kXGrade, y_, 200, "Total do Produto:", "DejaVu Sans Bold 8");
        Texto(kXQtde - 40, y_, 40, FormataNumero(qtdeProduto, 0), "DejaVu Sans Bold 8", PANGO_ALIGN_RIGHT);
        Texto(kXValor - 80, y_, 80, FormataNumero(valorProduto, 2), "DejaVu Sans Bold 8", PANGO_ALIGN_RIGHT);
        y_ += 16;
      }
    }
    // The last page gets its footer here; the page itself is emitted by the caller.
    Totais(qtdeTotal, valorTotal);
    RodapePagina();
    return pagina_;
  }

 private:
  // Lays out `texto` in the shared layout and returns its height in points. It draws only when
  // desenha_ is set, so the measuring run gets the same heights. Every option is set again on each
  // call because the layout keeps the previous call's settings.
  double Texto(double x, double y, double largura, const std::string& texto, const char* fonte,
               PangoAlignment alinha = PANGO_ALIGN_LEFT, bool sublinha = false, bool quebra = false) {
    PangoLayout* l = static_cast<PangoLayout*>(layout_.get());
    Fonte f(pango_font_description_from_string(fonte));
    pango_layout_set_font_description(l, f.get());
    // A width of 0 or less gives −1, meaning no width: the text is neither wrapped nor ellipsized,
    // as Grade relies on. Otherwise, unless quebra is set, text that is too long ends in an
    // ellipsis.
    pango_layout_set_width(l, largura > 0 ? static_cast<int>(largura * PANGO_SCALE) : -1);
    pango_layout_set_alignment(l, alinha);
    pango_layout_set_wrap(l, PANGO_WRAP_WORD_CHAR);
    pango_layout_set_ellipsize(l, quebra ? PANGO_ELLIPSIZE_NONE : PANGO_ELLIPSIZE_END);
    PangoAttrList* attrs = pango_attr_list_new();
    if (sublinha) pango_attr_list_insert(attrs, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
    // A fresh attribute list replaces the last one, so an underline does not carry over; the
    // layout keeps its own reference, so the local one is dropped.
    pango_layout_set_attributes(l, attrs);
    pango_attr_list_unref(attrs);
    pango_layout_set_text(l, texto.c_str(), static_cast<int>(texto.size()));
    int w = 0, h = 0;
    pango_layout_get_size(l, &w, &h);
    if (desenha_) {
      // The layout's top-left corner goes at (x, y).
      cairo_move_to(cr_, x, y);
      pango_cairo_show_layout(cr_, l);
    }
    return static_cast<double>(h) / PANGO_SCALE;
  }

  // The size or quantity line: fixed-width, smaller when it is long.
  void Grade(const std::string& linha, bool negrito) {
    size_t a = linha.find_first_not_of(' '), b = linha.find_last_not_of(' ');
    // Length between the first and last non-space character; a blank line counts 0. Over 60, e.g.
    // a 66-character line, the grid drops from 9 to 7 points.
    const size_t aparado = a == std::string::npos ? 0 : b - a + 1;
    const std::string fonte = std::string("DejaVu Sans Mono ") + (negrito ? "Bold " : "") + (aparado > 60 ? "7" : "9");
    // Never cut: a column lost at the end would shift no other, but it would hide a size.
    Texto(kXGrade, y_, 0, linha, fonte.c_str());
  }

  // Lowest y a block may reach: 841.890 − 14.173 − 14 = 813.717.
  double Base() const { return kAltura - kMargem - kRodape; }

  // Ends the page when `altura` more points would pass Base: footer, page emit (drawing run only)
  // and the next page's header. Both runs take the same y_ steps, which is why the measured page
  // count fits the drawn one.
  void Reserva(double altura) {
    if (y_ + altura <= Base()) return;
    RodapePagina();
    if (desenha_) cairo_show_page(cr_);
    NovaPagina();
  }

  // Starts a page: bumps the page number, resets y_ to the top margin and writes the header,
  // leaving y_ 62 points lower after the rule.
  void NovaPagina() {
    ++pagina_;
    y_ = kMargem;
    const EmpresaPDF& e = d_.empresa;
    if (logo_ && desenha_) {
      const double w = cairo_image_surface_get_width(logo_), h = cairo_image_surface_get_height(logo_);
      // Fits the logo into a 90×52 box: a 180×90 image gets min(0.5, 0.578) = 0.5 and prints
      // 90×45.
      const double escala = std::min(90.0 / w, 52.0 / h);
      cairo_save(cr_);
      cairo_translate(cr_, kMargem, y_);
      cairo_scale(cr_, escala, escala);
      cairo_set_source_surface(cr_, logo_, 0, 0);
      cairo_pattern_set_filter(cairo_get_source(cr_), CAIRO_FILTER_GOOD);
      cairo_paint(cr_);
      cairo_restore(cr_);
    }
    // The centred block runs from 100 points past the left margin to 100 before the right one,
    // clear of the logo and of the 95-point date column.
    const double xc = kMargem + 100, lc = kUtil - 200;
    Texto(xc, y_, lc, Junta({e.nome}, ""), "DejaVu Sans Bold 11", PANGO_ALIGN_CENTER);
    Texto(xc, y_ + 15, lc, "Emissão de Pedido", "DejaVu Sans 10", PANGO_ALIGN_CENTER, true);
    Texto(xc, y_ + 30, lc, Junta({e.endereco, e.bairro, e.cidade, e.estado}, " - "), "DejaVu Sans 8",
          PANGO_ALIGN_CENTER);
    Texto(xc, y_ + 41, lc, Junta({e.telefone, e.email}, " - "), "DejaVu Sans 8", PANGO_ALIGN_CENTER);
    const double xd = kMargem + kUtil - 95;
    Texto(xd, y_, 95, d_.data, "DejaVu Sans 7", PANGO_ALIGN_RIGHT);
    Texto(xd, y_ + 10, 95, d_.hora, "DejaVu Sans 7", PANGO_ALIGN_RIGHT);
    Texto(xd, y_ + 20, 95, "Pág.: " + std::to_string(pagina_) + "/" + std::to_string(total_), "DejaVu Sans 7",
          PANGO_ALIGN_RIGHT);
    Texto(xd, y_ + 30, 95, "wEspelhoPF", "DejaVu Sans 7", PANGO_ALIGN_RIGHT);
    y_ += 58;
    Linha();
    y_ += 4;
  }

  // A 0.5-point rule across the usable width at y_; nothing is drawn in the measuring run.
  void Linha() {
    if (!desenha_) return;
    cairo_set_line_width(cr_, 0.5);
    cairo_move_to(cr_, kMargem, y_);
    cairo_line_to(cr_, kMargem + kUtil, y_);
    cairo_stroke(cr_);
  }

  // Bold label, with the value 80 points to its right; the default width 270 is about half of
  // kUtil, so two fields fit on a row.
  void Campo(double x, double y, const std::string& rotulo, const std::string& valor, double largura = 270) {
    const std::string r = rotulo + " ";
    Texto(x, y, largura, r, "DejaVu Sans Bold 8");
    Texto(x + 80, y, largura - 80, valor, "DejaVu Sans 8");
  }

  // Runs only on the first page, right after its header, so it does not call Reserva. Rows are 11
  // points apart with 15 before the customer block, and y_ ends 14 below the last row.
  void CabecalhoPedido() {
    const PedidoPDF& p = d_.pedido;
    const RepresentantePDF& r = d_.representante;
    const double x2 = kMargem + kUtil / 2;
    double y = y_;
    Campo(kMargem, y, "Numero:", p.numero);
    Campo(x2, y, "Ped. Cliente:", p.pedCliente);
    y += 11;
    Campo(kMargem, y, "Emissão:", p.emissao);
    Campo(x2, y, "Entrega:", p.entrega);
    y += 11;
    Campo(kMargem, y, "Representante:", Junta({r.codigo, r.nome}, " - "));
    Campo(x2, y, "e-mail:", r.email);
    y += 11;
    Campo(kMargem, y, "Condições Pagt:", p.condicao);
    // TextoNumero keeps the stored precision: 2.5 prints "2,5%".
    Campo(x2, y, "Desconto:", TextoNumero(p.desconto) + "%");
    y += 11;
    // Only "0" means CIF; any other value, empty included, prints FOB.
    Campo(kMargem, y, "Tipo de Frete:", p.cif == "0" ? "CIF" : "FOB");
    y += 15;
    Campo(kMargem, y, "Cliente:", p.cliNome, kUtil);
    y += 11;
    Campo(kMargem, y, "CNPJ:", p.cliCnpj);
    Campo(x2, y, "Inscricao:", p.cliIest);
    y += 11;
    Campo(kMargem, y, "Telefone:", p.cliTele);
    Campo(x2, y, "e-mail:", p.cliMail);
    y += 11;
    Campo(kMargem, y, "Entrega:", p.cliEnde, kUtil);
    y += 11;
    Campo(kMargem, y, "CEP:", Junta({p.cliCep, p.cliCidade, p.cliUf}, " - "), kUtil);
    y_ = y + 14;
    Linha();
    y_ += 4;
  }

  void Totais(double qtde, double valor) {
    // The discount is taken on the gross total: 1000 at 5 % gives 50, net 950.
    const double desconto = valor * d_.pedido.desconto * 0.01;
    const std::string& obs = d_.pedido.observacao;
    const bool antes = desenha_;
    // The note is measured with drawing off so its height can be reserved with the totals: the 44
    // points of rules and three lines, plus the note, stay on one page.
    desenha_ = false;
    const double altObs = obs.empty() ? 0 : Texto(kMargem, 0, kUtil, obs, "DejaVu Sans 8", PANGO_ALIGN_LEFT, false, true);
    desenha_ = antes;
    Reserva(4 + 3 * 12 + altObs + 4);
    y_ += 2;
    Linha();
    y_ += 4;
    Texto(kXGrade, y_, 200, "Totais:", "DejaVu Sans Bold 8");
    Texto(kXQtde - 40, y_, 40, FormataNumero(qtde, 0), "DejaVu Sans Bold 8", PANGO_ALIGN_RIGHT);
    Texto(kXValor - 80, y_, 80, FormataNumero(valor, 2), "DejaVu Sans Bold 8", PANGO_ALIGN_RIGHT);
    y_ += 12;
    Texto(kXGrade, y_, 200, "Desconto:", "DejaVu Sans Bold 8");
    Texto(kXValor - 80, y_, 80, FormataNumero(desconto, 2), "DejaVu Sans 8", PANGO_ALIGN_RIGHT);
    y_ += 12;
    Texto(kXGrade, y_, 200, "Total Liquido do Pedido:", "DejaVu Sans Bold 8");
    Texto(kXValor - 80, y_, 80, FormataNumero(valor - desconto, 2), "DejaVu Sans Bold 8", PANGO_ALIGN_RIGHT);
    y_ += 14;
    if (!obs.empty()) {
      // The note prints in dark red; black is set back for whatever is drawn next.
      if (desenha_) cairo_set_source_rgb(cr_, 0.8, 0, 0);
      y_ += Texto(kMargem, y_, kUtil, obs, "DejaVu Sans 8", PANGO_ALIGN_LEFT, false, true);
      if (desenha_) cairo_set_source_rgb(cr_, 0, 0, 0);
    }
  }

  // Fixed in the footer band below Base, whatever y_ is; written by Reserva before each break and
  // by Executa on the last page.
  void RodapePagina() {
    Texto(kMargem, kAltura - kMargem - 10, kUtil, "Espelho do pedido, sem valor fiscal", "DejaVu Sans Italic 7",
          PANGO_ALIGN_RIGHT);
  }

  cairo_t* cr_;
  const DadosPDF& d_;
  cairo_surface_t* logo_;
  bool desenha_;
  int total_;
  // Pages started so far; Executa returns it.
  int pagina_ = 0;
  // Top of the next line, in points from the page top.
  double y_ = 0;
  // Declared map, context, layout so they are released in reverse order: the layout before the
  // context it was made from, the context before its map.
  Objeto mapa_, contexto_, layout_;
};

}  // namespace

std::string FormataNumero(double v, int casas) {
  char b[64];
  std::snprintf(b, sizeof b, "%.*f", casas, std::fabs(v) + 1e-9);
  std::string s(b), inteiro = s.substr(0, s.find('.')), frac = casas ? s.substr(s.find('.') + 1) : "";
  std::string r;
  for (size_t i = 0; i < inteiro.size(); ++i) {
    if (i && (inteiro.size() - i) % 3 == 0) r += '.';
    r += inteiro[i];
  }
  if (casas) r += "," + frac;
  const bool zero = r.find_first_not_of("0.,") == std::string::npos;
  return (v < 0 && !zero ? "-" : "") + r;
}

// %.15g gives at most 15 significant digits and no trailing zeros; the decimal point is then
// swapped for a comma.
std::string TextoNumero(double v) {
  char b[64];
  std::snprintf(b, sizeof b, "%.15g", v);
  std::string s(b);
  for (char& c : s)
    if (c == '.') c = ',';
  return s;
}

// The measuring run is scoped so its surface is gone before the PDF is opened, and its page count
// feeds the drawing run. A file that cannot be opened returns cairo's status text.
std::string GeraPedidoPDF(const DadosPDF& dados, const std::string& arquivo) {
  // Twice the box, for a sharp print.
  Superficie logo = DecodificaLogo(dados.empresa.logo, 180);
  int paginas = 0;
  {
    Superficie medida(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1));
    Cairo cr(cairo_create(medida.get()));
    // total 0: the header's page text is never drawn in this run.
    paginas = Pintor(cr.get(), dados, logo.get(), false, 0).Executa();
  }
  Superficie pdf(cairo_pdf_surface_create(arquivo.c_str(), kLargura, kAltura));
  if (cairo_surface_status(pdf.get()) != CAIRO_STATUS_SUCCESS)
    return cairo_status_to_string(cairo_surface_status(pdf.get()));
  cairo_pdf_surface_set_metadata(pdf.get(), CAIRO_PDF_METADATA_TITLE, ("Pedido " + dados.pedido.numero).c_str());
  cairo_pdf_surface_set_metadata(pdf.get(), CAIRO_PDF_METADATA_AUTHOR, dados.empresa.nome.c_str());
  {
    Cairo cr(cairo_create(pdf.get()));
    Pintor(cr.get(), dados, logo.get(), true, paginas).Executa();
    // Pintor leaves its last page open, so it is emitted here.
    cairo_show_page(cr.get());
  }
  // Finishing writes the file out; the status is read afterwards so a write error is reported too.
  cairo_surface_finish(pdf.get());
  const cairo_status_t st = cairo_surface_status(pdf.get());
  // vips keeps per-thread buffers; a request thread does not come back for them.
  if (!dados.empresa.logo.empty()) vips_thread_shutdown();
  return st == CAIRO_STATUS_SUCCESS ? std::string() : std::string(cairo_status_to_string(st));
}

}  // namespace orv::relatorio
