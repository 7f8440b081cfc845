#pragma once

// What the station and its listening helper (readerdesk-listen) agree on. The station
// starts the helper with one end of a SOCK_SEQPACKET socket pair as descriptor
// kListenChannelFd; the helper binds the service's port on 127.0.0.1 and [::1], listens,
// and sends one message on it before it exits: kListenOk with both listening sockets
// (SCM_RIGHTS, the IPv4 one first), or a refusal: one of the words below, a blank and a
// line that says why.
namespace readerdesk::listen {

constexpr int kListenChannelFd = 3;
constexpr const char kListenOk[] = "ok";
constexpr const char kRefusedInUse[] = "in-use";      // the port is taken on an address
constexpr const char kRefusedSettings[] = "settings"; // the settings file is refused
constexpr const char kRefusedFailed[] = "failed";     // anything else (no privilege ...)
// The settings file an unprivileged helper reads instead of /etc/default/readerdesk (for
// tests). A helper that runs with privilege never looks at it.
constexpr const char kSettingsVariable[] = "READERDESK_LISTEN_SETTINGS";
constexpr const char kSettingsFile[] = "/etc/default/readerdesk";
constexpr const char kPortSetting[] = "READERDESK_SERVICE_PORT";
constexpr unsigned kDefaultPort = 1011;

} // namespace readerdesk::listen
