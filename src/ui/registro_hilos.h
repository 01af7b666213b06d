#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QThread>

#include <functional>

// Owns the threads the window and its dialogs start (listings, sign-ins,
// checks). A dialog closes long before its thread may end; the thread then
// belongs here, finishes on its own and is deleted once finished, never
// while it runs. At exit every thread is asked to stop and waited for within
// a bounded time.
class RegistroHilos : public QObject {
    Q_OBJECT
  public:
    using PedirParada = std::function<void()>;

    explicit RegistroHilos(QObject* parent = nullptr);
    ~RegistroHilos() override;

    // Takes the thread over (it becomes a child of the registry) and deletes
    // it once it has finished. `pedir_parada` asks it to end early (a
    // cancellation flag); without one, an interruption request is made.
    void adoptar(QThread* hilo, PedirParada pedir_parada = {});

    // Asks every thread to stop and waits at most `espera_ms` in all. True
    // when none is left running. Threads that did not end are detached from
    // the registry so that no destructor ever meets a running thread.
    bool detener_todos(int espera_ms);

    int en_ejecucion() const;

  private:
    struct Entrada {
        QPointer<QThread> hilo;
        PedirParada pedir_parada;
    };
    QList<Entrada> entradas_;
};

// Hands `hilo` to `registro`, or, without a registry, lets it delete itself
// once finished: never to the dialog that started it, which may close first.
void adoptar_hilo(RegistroHilos* registro, QThread* hilo,
                  RegistroHilos::PedirParada pedir_parada = {});
