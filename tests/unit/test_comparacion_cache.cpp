/*
 * Holds comparar_con_cache to a decision table: given a cache entry, a file's size and time and
 * perhaps Drive's digest, it must return the right state and read the file no more often than
 * needed. A counting callback stands in for reading the file, so each row checks both the answer
 * and its cost.
 */
#include <gtest/gtest.h>

#include "core/comparacion_cache.h"

TEST(ComparacionCache, TablaDeDecisiones) {
    using E = EstadoFrenteACache;
    const std::string md5_local = "0123456789abcdef0123456789abcdef";
    const std::string md5_otro = "ffffffffffffffffffffffffffffffff";
    // A quarter of a second is exact in a double, so equal times compare equal and t + 5 differs
    // for certain.
    const double t = 1700000000.25;
    // lecturas is the exact number of digest computations, so a right answer reached by a needless
    // read still fails.
    struct Caso {
        const char* nombre;
        // The entry holds time, size, id and digest, in that order.
        std::optional<EntradaCache> entrada;
        EstadoArchivo estado;
        std::optional<std::string> md5_drive;  // present: the full scan's counterpart
        std::optional<std::string> contenido;  // the file's digest; absent: unreadable
        E esperado;
        int lecturas;
    };
    // A new size settles the real-time pass without a read, since the content must differ from the
    // entry's. The full scan reads even then, because Drive may already hold the new content: size
    // 11 against 10 with Drive's digest equal to the file's gives MismoContenido after one read.
    // When size and time both match, no digest is consulted, so a differing one still gives Igual.
    const Caso casos[] = {
        // The real-time pass: the entry's own digest settles what size and time do not.
        {"mismo tamaño y fecha",
         EntradaCache{t, 10, std::string("id"), md5_otro},
         {t, 10},
         std::nullopt,
         md5_local,
         E::Igual,
         0},
        {"otro tamaño, misma fecha",
         EntradaCache{t, 10, std::string("id"), md5_local},
         {t, 11},
         std::nullopt,
         md5_local,
         E::Cambiado,
         0},
        {"mismo tamaño, otra fecha, mismo md5",
         EntradaCache{t, 10, std::string("id"), md5_local},
         {t + 5, 10},
         std::nullopt,
         md5_local,
         E::MismoContenido,
         1},
        {"mismo tamaño, otra fecha, otro md5",
         EntradaCache{t, 10, std::string("id"), md5_otro},
         {t + 5, 10},
         std::nullopt,
         md5_local,
         E::Cambiado,
         1},
        {"mismo tamaño, otra fecha, entrada sin md5",
         EntradaCache{t, 10, std::string("id"), std::nullopt},
         {t + 5, 10},
         std::nullopt,
         md5_local,
         E::Cambiado,
         0},
        {"mismo tamaño, otra fecha, archivo ilegible",
         EntradaCache{t, 10, std::string("id"), md5_local},
         {t + 5, 10},
         std::nullopt,
         std::nullopt,
         E::Cambiado,
         1},
        {"sin entrada", std::nullopt, {t, 10}, std::nullopt, md5_local, E::Cambiado, 0},
        // The full scan: Drive's digest is the reference once size or time moved.
        {"escaneo: mismo tamaño y fecha",
         EntradaCache{t, 10, std::string("id"), md5_otro},
         {t, 10},
         md5_otro,
         md5_local,
         E::Igual,
         0},
        {"escaneo: otro tamaño, misma fecha, Drive ya lo tiene",
         EntradaCache{t, 10, std::string("id"), md5_otro},
         {t, 11},
         md5_local,
         md5_local,
         E::MismoContenido,
         1},
        {"escaneo: otro tamaño, misma fecha, Drive tiene otro",
         EntradaCache{t, 10, std::string("id"), md5_local},
         {t, 11},
         md5_otro,
         md5_local,
         E::Cambiado,
         1},
        {"escaneo: otra fecha, la caché coincide pero Drive no",
         EntradaCache{t, 10, std::string("id"), md5_local},
         {t + 5, 10},
         md5_otro,
         md5_local,
         E::Cambiado,
         1},
        {"escaneo: sin entrada, mismo md5 en Drive",
         std::nullopt,
         {t, 10},
         md5_local,
         md5_local,
         E::MismoContenido,
         1},
        {"escaneo: sin entrada, Drive sin md5",
         std::nullopt,
         {t, 10},
         std::string(),
         md5_local,
         E::Cambiado,
         0},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        int lecturas = 0;
        // Captures by reference, so the count belongs to this row and starts at zero.
        const LecturaMd5 leer = [&] {
            ++lecturas;
            return caso.contenido;
        };
        // Null means that no Drive digest was supplied, which selects the real-time rules. An
        // empty string is different: a full scan where Drive has no digest, which gives Cambiado
        // without a read.
        const std::string* md5_drive = caso.md5_drive ? &*caso.md5_drive : nullptr;
        EXPECT_EQ(comparar_con_cache(caso.entrada, caso.estado, leer, md5_drive), caso.esperado);
        EXPECT_EQ(lecturas, caso.lecturas);
    }
}
