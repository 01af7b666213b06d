#pragma once

#include <QString>

#include <atomic>
#include <initializer_list>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

// The built-in Spanish and English text catalogue and the active interface
// language. The interface starts in Spanish ("es"), which is also the fallback
// for anything the active language lacks.

// One named value for a placeholder such as "{usado}". Numbers are written in
// plain decimal.
struct ArgumentoI18n {
    std::string nombre;
    QString valor;

    ArgumentoI18n(std::string n, QString v) : nombre(std::move(n)), valor(std::move(v)) {}
    ArgumentoI18n(std::string n, const char* v)
        : nombre(std::move(n)), valor(QString::fromUtf8(v)) {}
    ArgumentoI18n(std::string n, const std::string& v)
        : nombre(std::move(n)), valor(QString::fromStdString(v)) {}
    template <typename N,
              std::enable_if_t<std::is_integral_v<N> && !std::is_same_v<N, bool>, int> = 0>
    ArgumentoI18n(std::string n, N v)
        : nombre(std::move(n)), valor(QString::fromStdString(std::to_string(v))) {}
};

using ArgumentosI18n = std::vector<ArgumentoI18n>;

class GestorI18n {
  public:
    // The one manager of the process. The first call creates it with
    // `idioma_inicial` when that is a catalogue language ("es" otherwise);
    // later calls ignore the argument.
    static GestorI18n& obtener_instancia(const std::string& idioma_inicial = "es");

    GestorI18n(const GestorI18n&) = delete;
    GestorI18n& operator=(const GestorI18n&) = delete;

    // False, with nothing changed, for a code outside the catalogue.
    bool establecer_idioma(const std::string& idioma);
    std::string idioma_actual() const;

    // The text of `clave` in the active language, else in Spanish, else the key
    // itself. Without arguments the text comes back exactly as stored; with
    // arguments every placeholder is filled ("{{" and "}}" are literal braces)
    // or, if one lacks a value or a brace is unmatched, the text comes back
    // unformatted.
    QString t(const std::string& clave, const ArgumentosI18n& argumentos = {}) const;

  private:
    explicit GestorI18n(const std::string& idioma_inicial);

    // The language changes on the GUI thread; an atomic keeps a stray read from
    // another thread well defined without a lock.
    std::atomic<int> idioma_actual_;
};

QString _t(const std::string& clave, const ArgumentosI18n& argumentos = {});
// The same text as UTF-8, for the core's log lines and failure details.
std::string traducir(const std::string& clave, const ArgumentosI18n& argumentos = {});
bool establecer_idioma_global(const std::string& idioma);
std::string obtener_idioma_global();

// The language of the environment for a program without a window: the first
// of LC_ALL, LC_MESSAGES and LANG that is set decides, "es" for a Spanish
// locale ("es", "es_ES.UTF-8"), "en" for any other.
std::string idioma_del_entorno();

// The catalogue as data, for the settings' language list and for checks: the
// window's keys (the rows of the headless front end are listed by
// `catalogo_linea_ordenes`, and `_t` finds both).
std::vector<std::string> idiomas_catalogo();
std::vector<std::string> claves_catalogo(const std::string& idioma);
std::optional<QString> texto_catalogo(const std::string& idioma, const std::string& clave);

// Fills the placeholders of `plantilla`; empty when a placeholder has no value
// or the braces are malformed.
std::optional<QString> sustituir_marcadores(const QString& plantilla,
                                            const ArgumentosI18n& argumentos);
