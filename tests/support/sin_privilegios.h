#pragma once

#include <string>

// Root reads and writes through any mode bits, so a folder with mode 000 or a
// read-only data directory only shows its effect on a test run as root once
// the two capabilities that override them are set aside. This drops them from
// the calling thread's effective set (threads it starts afterwards, such as a
// sync run and its pool, inherit that) and gives them back when it ends. For
// a normal user there is nothing to drop.
class SinPrivilegiosDeArchivos {
  public:
    SinPrivilegiosDeArchivos();
    ~SinPrivilegiosDeArchivos();
    SinPrivilegiosDeArchivos(const SinPrivilegiosDeArchivos&) = delete;
    SinPrivilegiosDeArchivos& operator=(const SinPrivilegiosDeArchivos&) = delete;

    // False when this thread can still read a folder with mode 000 (the
    // capabilities could not be set aside): the test has nothing to show.
    bool permisos_efectivos() const { return efectivos_; }

  private:
    bool restaurar_ = false;
    bool efectivos_ = false;
    unsigned efectivas_previas_ = 0;
};

// Sets the mode bits of a path (chmod), for the fixtures above.
void cambiar_modo(const std::string& ruta, unsigned modo);
