#pragma once
// The network library as the program calls it: N_READY, N_WHOAMI, N_CHECK,
// N_CHECKU, N_FCOPY, over the kit in platform/net (app.net). File names are
// DOS names ("C:ICD9.DBF"), mapped through app.dos.
//
// Stations. join_station() enters this program in the station registry of
// the data drive (the directory of drive MMDDSK) and hands the station
// number to the table engine (app.db.set_station), so that every table
// opened afterwards carries this station's tags and other stations can name
// it. OPENFILE calls it before every open, so a caller never needs to; the
// shell may call it earlier. Idempotent; a data drive that cannot hold the
// registry (read-only, invalid) leaves the station number 0 (no tags: the
// holder lists then cannot name this station).
#include <cstdint>
#include <string>

#include "platform/core/status.h"

namespace kx {
struct App;
}

namespace kx::data {

// The data drive letter (MMDDSK, "C" when undefined or empty, upper case).
char data_drive(App& app);
// "X:NAME" on the data drive.
std::string data_file(App& app, const std::string& name);
// The host path of a DOS name; "" when the name or drive is invalid.
std::string host_of(App& app, const std::string& dos_name);

// Station number after joining the registry of the data drive; 0 when the
// registry cannot be used.
int join_station(App& app);

// N_READY(): true when the network is present and ready. Defines the
// public numbers ALL = 1, ON = 1, EXCLUSIVE = 1, OFF = 0, CURRENT = 0,
// SHARED = 0, CANCEL = 2 and NETWORK (the readiness code: 1 ready, 0 not).
// KORVALEX_NETWORK=1/0 decides; unset, the data drive's directory being on
// a network file system does.
bool N_READY(App& app);

// N_WHOAMI(): this station's user name (KORVALEX_STATION, else the login
// name). N_WHOAMI(n): station n's user name ("" when unknown).
std::string N_WHOAMI(App& app);
std::string N_WHOAMI(App& app, int station);

// N_CHECK(recno): the stations holding a lock on that record of the table
// in the current work area; N_CHECK() the stations holding its file lock.
// One byte per station number; "" when none or no table is open.
std::string N_CHECK(App& app, uint32_t recno);
std::string N_CHECK(App& app);
// N_CHECKU(file): the stations that have the file (DOS name, extension
// included) open; "" when none.
std::string N_CHECKU(App& app, const std::string& dos_name);

// N_FCOPY(source, target): copies source over target atomically (the
// target is the old file or the complete copy, never a part). True on
// success. A copy over the code table this station keeps takes the keep
// with it. copy_file() is the same copy answering why it failed.
bool N_FCOPY(App& app, const std::string& source, const std::string& target);
Status copy_file(App& app, const std::string& source, const std::string& target);

}  // namespace kx::data
