/*
 * Matches a name against a glob on Windows, where case is ignored and both slashes are equal. Both
 * texts become wide strings first, so that ? and bracket sets work on wide characters instead of
 * UTF-8 bytes. One loop walks the name and, on a mismatch, goes back to the last star.
 */
#include "core/exclusiones.h"
#include "utils/texto.h"

#include <cwctype>

#include <windows.h>

namespace {

wchar_t plegar(wchar_t c) {
    if (c == L'/') {
        return L'\\';
    }
    return static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
}

// Matches `patron[p..]` against `nombre[n..]` with backtracking over the last
// star, the usual iterative glob.
bool coincide(const std::wstring& patron, const std::wstring& nombre) {
    std::size_t p = 0;
    std::size_t n = 0;
    // npos means no star has been seen, so a mismatch is final.
    std::size_t estrella = std::wstring::npos;
    std::size_t retorno = 0;
    while (n < nombre.size()) {
        if (p < patron.size() && patron[p] == L'*') {
            estrella = p++;
            retorno = n;
            continue;
        }
        if (p < patron.size() && patron[p] == L'[') {
            std::size_t q = p + 1;
            bool negado = q < patron.size() && (patron[q] == L'!' || patron[q] == L'^');
            if (negado) {
                ++q;
            }
            bool encontrado = false;
            // A ] in first place is a member of the set, not its end: []a] matches ] or a.
            bool primero = true;
            while (q < patron.size() && (primero || patron[q] != L']')) {
                primero = false;
                wchar_t desde = plegar(patron[q]);
                wchar_t hasta = desde;
                // A hyphen just before the closing bracket is an ordinary member, as in [a-].
                if (q + 2 < patron.size() && patron[q + 1] == L'-' && patron[q + 2] != L']') {
                    hasta = plegar(patron[q + 2]);
                    q += 2;
                }
                wchar_t c = plegar(nombre[n]);
                if (c >= desde && c <= hasta) {
                    encontrado = true;
                }
                ++q;
            }
            if (q < patron.size() && encontrado != negado) {
                p = q + 1;
                ++n;
                continue;
            }
            if (q >= patron.size() && plegar(patron[p]) == plegar(nombre[n])) {
                // An unclosed bracket is an ordinary character.
                ++p;
                ++n;
                continue;
            }
        } else if (p < patron.size() &&
                   (patron[p] == L'?' || plegar(patron[p]) == plegar(nombre[n]))) {
            ++p;
            ++n;
            continue;
        }
        if (estrella == std::wstring::npos) {
            return false;
        }
        // The star takes one more character and the rest is tried again. For *.txt on a.b.txt, the
        // dot at 1 fails at b, and the retry from 3 succeeds.
        p = estrella + 1;
        n = ++retorno;
    }
    // Stars left over match nothing; anything else left means the name was too short.
    while (p < patron.size() && patron[p] == L'*') {
        ++p;
    }
    return p == patron.size();
}

}  // namespace

bool coincide_glob(const std::string& patron, const std::string& nombre) {
    return coincide(utf8_a_ancho(patron), utf8_a_ancho(nombre));
}
