#pragma once

#include <QIcon>
#include <QString>

// Every icon of the interface. A named icon is rendered from its SVG file in
// the assets folder, tinted to one colour unless it is a full-colour picture;
// when the file is missing or unreadable it is drawn from a built-in line
// drawing on a 24-unit grid, so no screen ever shows an empty icon. Icons and
// parsed files are kept for the life of the process: screens ask again for the
// same icons at every restyle. GUI thread only.
class Iconos {
  public:
    Iconos() = delete;

    // The folder the assets are read from, fixed at first use.
    static QString directorio_assets();
    // Points the engine at another folder and forgets everything cached, so
    // that tests and packagers can choose what the engine sees.
    static void establecer_directorio_assets(const QString& directorio);

    // A null icon when the file is missing or not valid SVG. With a colour,
    // every painted pixel takes it and keeps its own alpha.
    static QIcon renderizar_svg(const QString& nombre_archivo, int tamano = 24,
                                const QString& color = QString());
    // Always succeeds; an unknown type draws a plain circle.
    static QIcon crear_icono_vectorial(const QString& tipo_icono, int tamano = 24,
                                       const QString& color = QStringLiteral("#cbd5e1"),
                                       double grosor_trazo = 1.75);

    static QIcon emblem(int tamano = 64);
    static QIcon logo(int tamano = 64);
    static QString ruta_icono_ico();
    // Eight sizes rendered afresh at each call (not cached).
    static QIcon tray_icon();

    // Navigation icons: the given colour, else the active or idle colour.
    static QIcon home(int tamano = 20, bool activo = false, const QString& color = QString());
    static QIcon schedule(int tamano = 20, bool activo = false, const QString& color = QString());
    static QIcon sync(int tamano = 20, bool activo = false, const QString& color = QString());
    static QIcon description(int tamano = 20, bool activo = false,
                             const QString& color = QString());
    static QIcon console(int tamano = 20, bool activo = false, const QString& color = QString());
    static QIcon settings(int tamano = 20, bool activo = false, const QString& color = QString());
    static QIcon cloud(int tamano = 24, bool activo = false, const QString& color = QString());

    static QIcon windows(int tamano = 20, const QString& color = QString());
    static QIcon folder_add(int tamano = 20, const QString& color = QString());
    static QIcon new_folder(int tamano = 20, const QString& color = QString());
    static QIcon folder(int tamano = 20, const QString& color = QString());
    static QIcon file(int tamano = 20, const QString& color = QString());
    static QIcon copy(int tamano = 16, const QString& color = QString());
    static QIcon log(int tamano = 16, const QString& color = QString());
    static QIcon pause(int tamano = 20, const QString& color = QString());
    static QIcon stop(int tamano = 20, const QString& color = QString());
    static QIcon logout(int tamano = 20, const QString& color = QString());
    static QIcon refresh(int tamano = 20, const QString& color = QString());
    static QIcon trash(int tamano = 16, const QString& color = QString());
    static QIcon clean(int tamano = 16, const QString& color = QString());
    static QIcon speed(int tamano = 20, const QString& color = QString());
    static QIcon eta(int tamano = 20, const QString& color = QString());
    static QIcon processed(int tamano = 20, const QString& color = QString());
    static QIcon check(int tamano = 20, const QString& color = QString());
    static QIcon info(int tamano = 16, const QString& color = QString());
    // Full-colour pictures: the colour only reaches the drawn fallback.
    static QIcon user(int tamano = 24, const QString& color = QString());
    static QIcon shield(int tamano = 20, const QString& color = QString());
    static QIcon google(int tamano = 20, const QString& color = QString());
    static QIcon onedrive(int tamano = 20, const QString& color = QString());
    static QIcon dropbox(int tamano = 20, const QString& color = QString());
    static QIcon webdav(int tamano = 20, const QString& color = QString());
    // The icon of a cloud service by its provider identifier ("google_drive",
    // "onedrive", "dropbox", "webdav"), in its brand colour; Google Drive's
    // for anything else.
    static QIcon proveedor(const QString& id_proveedor, int tamano = 20);
    static QIcon rocket(int tamano = 20, const QString& color = QString());
    static QIcon plus(int tamano = 20, const QString& color = QString());
    static QIcon search(int tamano = 20, const QString& color = QString());
    static QIcon arrow_up(int tamano = 20, const QString& color = QString());
    static QIcon arrow_right(int tamano = 20, const QString& color = QString());
    static QIcon chevron_right(int tamano = 20, const QString& color = QString());
    static QIcon external_link(int tamano = 20, const QString& color = QString());
    static QIcon palette(int tamano = 16, const QString& color = QString());
    static QIcon brush(int tamano = 16, const QString& color = QString());
    static QIcon clock(int tamano = 16, const QString& color = QString());
    static QIcon key(int tamano = 16, const QString& color = QString());
    static QIcon alert(int tamano = 16, const QString& color = QString());
    static QIcon sparkles(int tamano = 16, const QString& color = QString());
};
