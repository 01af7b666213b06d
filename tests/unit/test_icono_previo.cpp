#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>

#include <string>

#include "support/entorno_prueba.h"
#include "utils/windows.h"

namespace {

// The folder mark on Linux lives in GIO metadata, which needs the desktop's
// metadata service. This machine has none, so the test puts a `gio` of its
// own first in PATH: it answers "gio set" and "gio info -a" from a folder of
// files, one per folder and attribute, the way the real tool reads and writes
// the metadata store.
const char* const GIO_DE_PRUEBA = R"sh(#!/bin/sh
almacen="$GIO_ALMACEN"
clave() { printf '%s %s' "$1" "$2" | md5sum | cut -c1-32; }
case "$1" in
set)
    shift
    tipo=string
    if [ "$1" = "-t" ]; then tipo=$2; shift 2; fi
    f="$almacen/$(clave "$1" "$2")"
    if [ "$tipo" = unset ]; then rm -f "$f"; else printf '%s' "$3" > "$f"; fi
    ;;
info)
    atributo=$3
    f="$almacen/$(clave "$4" "$atributo")"
    echo "uri: $4"
    echo "attributes:"
    if [ -f "$f" ]; then printf '  %s: %s\n' "$atributo" "$(cat "$f")"; fi
    ;;
*) exit 1 ;;
esac
)sh";

class MarcaCarpeta : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(tmp_.isValid());
        QDir(tmp_.path()).mkpath(QStringLiteral("bin"));
        QDir(tmp_.path()).mkpath(QStringLiteral("almacen"));
        QDir(tmp_.path()).mkpath(QStringLiteral("Fotos"));
        QFile gio(tmp_.path() + QStringLiteral("/bin/gio"));
        ASSERT_TRUE(gio.open(QIODevice::WriteOnly));
        gio.write(GIO_DE_PRUEBA);
        gio.close();
        gio.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        entorno_.poner("PATH", (tmp_.path() + QStringLiteral("/bin:")).toStdString() +
                                   qgetenv("PATH").toStdString());
        entorno_.poner("GIO_ALMACEN", (tmp_.path() + QStringLiteral("/almacen")).toStdString());
        carpeta_ = (tmp_.path() + QStringLiteral("/Fotos")).toStdString();
    }

    QString uri(const std::string& ruta) const {
        return QUrl::fromLocalFile(QString::fromStdString(ruta)).toString(QUrl::FullyEncoded);
    }
    QString gio(const QStringList& argumentos) const {
        QProcess proceso;
        proceso.start(QStringLiteral("gio"), argumentos);
        proceso.waitForFinished(5000);
        return QString::fromUtf8(proceso.readAllStandardOutput());
    }
    QString icono() const {
        const QString salida = gio({QStringLiteral("info"), QStringLiteral("-a"),
                                    QStringLiteral("metadata::custom-icon"), uri(carpeta_)});
        const int pos = salida.indexOf(QStringLiteral("metadata::custom-icon: "));
        return pos < 0 ? QString() : salida.mid(pos + 23).trimmed();
    }
    void poner_icono(const QString& valor) const {
        gio({QStringLiteral("set"), QStringLiteral("-t"), QStringLiteral("string"), uri(carpeta_),
             QStringLiteral("metadata::custom-icon"), valor});
    }

    QTemporaryDir tmp_;
    EntornoPrueba entorno_;
    std::string carpeta_;
};

}  // namespace

TEST_F(MarcaCarpeta, QuitarLaMarcaDevuelveElIconoQueTeniaLaCarpeta) {
    const QString propio = QStringLiteral("file:///usr/share/icons/mis-fotos.png");
    const QString nuestro = uri(carpeta_ + "/.sync_icon.ico");
    poner_icono(propio);
    ASSERT_EQ(icono(), propio);

    // Marked twice (every watcher restart marks again): the remembered icon
    // stays the user's, never our own.
    aplicar_icono_carpeta(carpeta_, "ICO-DATOS");
    EXPECT_EQ(icono(), nuestro);
    aplicar_icono_carpeta(carpeta_, "ICO-DATOS");
    EXPECT_EQ(icono(), nuestro);

    reparar_icono_carpeta(carpeta_);
    EXPECT_EQ(icono(), propio);

    // Nothing left to restore a second time; the user's icon is kept.
    reparar_icono_carpeta(carpeta_);
    EXPECT_EQ(icono(), propio);
}

TEST_F(MarcaCarpeta, SinIconoPrevioQuitarLaMarcaLaDejaSinIcono) {
    aplicar_icono_carpeta(carpeta_, "ICO-DATOS");
    EXPECT_EQ(icono(), uri(carpeta_ + "/.sync_icon.ico"));
    reparar_icono_carpeta(carpeta_);
    EXPECT_EQ(icono(), QString());
}

TEST_F(MarcaCarpeta, UnIconoElegidoDespuesDeMarcarSeRespeta) {
    aplicar_icono_carpeta(carpeta_, "ICO-DATOS");
    const QString nuevo = QStringLiteral("file:///usr/share/icons/otro.png");
    poner_icono(nuevo);
    reparar_icono_carpeta(carpeta_);
    EXPECT_EQ(icono(), nuevo);
}
