/*
 * Copies what Qt reports about each serial port into plain entries, so callers need no Qt types.
 */
#include "platform/port_enum_qt.h"

#include <QSerialPortInfo>

namespace lumet {

std::vector<TSerialPortEntry> TQtPortEnumerator::Ports() {
  std::vector<TSerialPortEntry> out;
  for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
    TSerialPortEntry e;
    e.FPortName = info.systemLocation().toStdString();
    e.FFriendlyName = info.description().toStdString();
    // Each id is copied only when Qt has one; otherwise the field keeps its default 0.
    if (info.hasVendorIdentifier()) e.FVID = info.vendorIdentifier();
    if (info.hasProductIdentifier()) e.FPID = info.productIdentifier();
    e.FSerialNumber = info.serialNumber().toStdString();
    out.push_back(std::move(e));
  }
  return out;
}

}  // namespace lumet
