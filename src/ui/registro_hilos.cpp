/*
 * Tracks adopted threads through weak pointers, each with an optional stop callback. A finished
 * thread is deleted by the event loop, and its destroyed signal prunes the list. Stopping asks all
 * threads first and waits afterwards, so they wind down in parallel.
 */
#include "ui/registro_hilos.h"

#include <QDeadlineTimer>

#include <utility>

RegistroHilos::RegistroHilos(QObject* parent) : QObject(parent) {}

RegistroHilos::~RegistroHilos() {
    detener_todos(2000);
}

void RegistroHilos::adoptar(QThread* hilo, PedirParada pedir_parada) {
    if (hilo == nullptr) {
        return;
    }
    hilo->setParent(this);
    entradas_.append({QPointer<QThread>(hilo), std::move(pedir_parada)});
    connect(hilo, &QThread::finished, hilo, &QObject::deleteLater);
    // By the time destroyed is emitted the QPointer is already null, hence the isNull test. Going
    // backwards keeps removeAt from shifting entries not yet visited.
    connect(hilo, &QObject::destroyed, this, [this](QObject* objeto) {
        for (int i = entradas_.size() - 1; i >= 0; --i) {
            if (entradas_[i].hilo.isNull() || entradas_[i].hilo.data() == objeto) {
                entradas_.removeAt(i);
            }
        }
    });
}

bool RegistroHilos::detener_todos(int espera_ms) {
    for (const Entrada& entrada : entradas_) {
        if (entrada.hilo.isNull()) {
            continue;
        }
        if (entrada.pedir_parada) {
            entrada.pedir_parada();
        }
        entrada.hilo->requestInterruption();
    }
    // One deadline covers all the waits: of 2000 ms, a first thread that takes 1500 leaves 500 for
    // the rest.
    QDeadlineTimer limite(espera_ms);
    bool todos = true;
    QList<Entrada> pendientes;
    for (const Entrada& entrada : std::as_const(entradas_)) {
        if (entrada.hilo.isNull()) {
            continue;
        }
        if (!entrada.hilo->wait(limite)) {
            todos = false;
            // Destroying a running QThread aborts the process: leave it
            // without a parent; the process ends around it. It is no longer
            // ours, so a later stop (the destructor's) does not wait for it
            // a second time.
            entrada.hilo->disconnect(this);
            entrada.hilo->setParent(nullptr);
            continue;
        }
        pendientes.append(entrada);
    }
    // Keeps the ended threads until their deletion prunes them.
    entradas_ = pendientes;
    return todos;
}

// Threads not yet started, or finished and awaiting deletion, do not count.
int RegistroHilos::en_ejecucion() const {
    int n = 0;
    for (const Entrada& entrada : entradas_) {
        if (!entrada.hilo.isNull() && entrada.hilo->isRunning()) {
            ++n;
        }
    }
    return n;
}

void adoptar_hilo(RegistroHilos* registro, QThread* hilo, RegistroHilos::PedirParada pedir_parada) {
    if (hilo == nullptr) {
        return;
    }
    if (registro != nullptr) {
        registro->adoptar(hilo, std::move(pedir_parada));
        return;
    }
    // Without a registry the stop callback is dropped: the thread runs to its own end.
    hilo->setParent(nullptr);
    QObject::connect(hilo, &QThread::finished, hilo, &QObject::deleteLater);
}
