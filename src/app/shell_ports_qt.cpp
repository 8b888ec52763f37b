/*
 * Binds the shell's abstract ports to Qt: the factories return closures that create a link, a
 * serial port or a listener when called, and queued calls go through a timer.
 */
#include "app/shell_ports_qt.h"

#include <QCoreApplication>
#include <QTimer>

#include "protocol/discovery_qt.h"
#include "protocol/serial_port_qt.h"
#include "protocol/tcp_link_qt.h"

namespace lumet {

TTCPLinkFactory QtTCPLinkFactory() {
  return [](const std::string& address, uint16_t port, TLogFunc log) -> std::unique_ptr<TByteLink> {
    return std::make_unique<TTCPConnectionThread>(address, port, nullptr, nullptr, std::move(log));
  };
}

TPrinterPortOpener QtPrinterPortOpener() {
  return [](const std::string& device, std::string& error) -> std::unique_ptr<TByteLink> {
    bool opened = false;
    std::unique_ptr<TSdpoSerial> port = CreatePrinterPort(QString::fromStdString(device), &opened);
    if (!opened) {
      // The text is copied out before the return destroys the port that holds it.
      error = port->LastError();
      return nullptr;
    }
    return port;
  };
}

void PostQueuedCall(std::function<void()> call) {
  // A zero timeout waits for control to return to the event loop; the application object must
  // already exist.
  QTimer::singleShot(0, QCoreApplication::instance(), std::move(call));
}

TNetworkDiscovery::TListenerFactory QtAnswerListenerFactory(TLogFunc log) {
  return [log]() -> std::unique_ptr<TAnswerListener> {
    return std::make_unique<TTCPListenerServerGetUPDThread>(TCPPORTUDP_RESPONSE, log);
  };
}

}  // namespace lumet
