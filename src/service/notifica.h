#pragma once
#include <chrono>

namespace orv {

// What systemd learns of the service (a unit of Type=notify). Outside systemd, with no
// NOTIFY_SOCKET, each call does nothing.
void NotificaPronto();
void NotificaParando();
void NotificaVigia();
// The unit's WatchdogSec for this process; zero when no watchdog is asked for.
std::chrono::microseconds IntervaloVigia();

}  // namespace orv
