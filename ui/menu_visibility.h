#pragma once
// Which items of the main menu an operator sees. Decided once when the main
// window is built, from the working mode, the protocol, the user's rank and
// the configuration; kept free of widgets so the whole table can be checked
// on its own.

#include <QString>
#include <QStringList>
#include <set>

namespace sd {

class TSettings;

// Object names of the two separators the visibility decides on.
inline const QString kSepMode = QStringLiteral("sepMode");
inline const QString kSepComm = QStringLiteral("sepComm");

// Every item the main menu carries (object names), in no particular order.
const QStringList& menu_item_names();

// The visible items and separators. mode: 0 server, 1 relay, 2 LAN, 3 serial;
// protocol: 1 TLV cards, 0 the older cards; user_type: the server rank
// (0 super administrator ... 3 normal user; ignored outside server mode).
std::set<QString> menu_visibility(int mode, int protocol, int user_type, const TSettings& settings);

// The configuration section of a mode ("svr", "svr_simple", "local").
QString menu_mode_section(int mode);

}  // namespace sd
