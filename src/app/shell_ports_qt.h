// The shell's outside world in the program: TCP links, discovery on the network and queued
// calls on the Qt event loop.
#pragma once

#include <functional>
#include <memory>

#include "app/korvel_prn.h"
#include "app/printer_discovery.h"
#include "protocol/discovery.h"

namespace lumet {

// TTCPConnectionThread links.
TTCPLinkFactory QtTCPLinkFactory();
// Printer ports over QSerialPort (3,000,000 baud, 8N2), opened at once.
TPrinterPortOpener QtPrinterPortOpener();
// Posts the call to the event loop of the application object, after the current event.
void PostQueuedCall(std::function<void()> call);
// The answer listener on TCPPORTUDP_RESPONSE, logging through `log`.
TNetworkDiscovery::TListenerFactory QtAnswerListenerFactory(TLogFunc log);

}  // namespace lumet
