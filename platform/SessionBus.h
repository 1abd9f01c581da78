#pragma once

// The desktop's session bus, which Qt uses for the platform theme, accessibility and the portals.
// Without one, libdbus would start a bus of its own for the program (dbus-launch --autolaunch and
// a dbus-daemon) that stays after the program ends, and so would every office, which inherits
// the program's environment.
class SessionBus
{
public:
    SessionBus() = delete;

    // Called first in main, before any thread or library can read the environment: when neither
    // DBUS_SESSION_BUS_ADDRESS nor the user's bus in XDG_RUNTIME_DIR names a bus, sets the
    // address to one that libdbus refuses at once ("disabled:", a transport it does not know) and
    // that it never answers by starting a bus. A session that has a bus keeps it.
    static void startNoneForUs();
};
