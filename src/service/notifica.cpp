/*
 * Reports readiness, stopping and watchdog feeds to systemd through sd_notify, and reads the
 * watchdog interval, zero when none is enabled.
 */
#include "service/notifica.h"

#include <systemd/sd-daemon.h>

#include <cstdint>

namespace orv {

void NotificaPronto() { sd_notify(0, "READY=1"); }
void NotificaParando() { sd_notify(0, "STOPPING=1"); }
void NotificaVigia() { sd_notify(0, "WATCHDOG=1"); }

std::chrono::microseconds IntervaloVigia() {
  uint64_t us = 0;
  if (sd_watchdog_enabled(0, &us) <= 0) return std::chrono::microseconds(0);
  return std::chrono::microseconds(static_cast<int64_t>(us));
}

}  // namespace orv
