/*
 * Maps DOS names on the data drive to host paths and passes them, or the open table's path, to the
 * network kit. An empty path marks a name that cannot be mapped or an area without a table, and is
 * tested before the kit is asked. Joining also gives the table engine its station number.
 */
#include "data/network.h"

#include "app/app.h"
#include "platform/core/text.h"

namespace kx::data {

char data_drive(App& app) {
  std::string d = app.vars.str("MMDDSK", "C");
  // Only the first character counts, so "d:" gives 'D' and a leading blank gives 'C'.
  if (d.empty() || d[0] == ' ') return 'C';
  return text::upper(d[0]);
}

std::string data_file(App& app, const std::string& name) {
  return std::string(1, data_drive(app)) + ":" + name;
}

std::string host_of(App& app, const std::string& dos_name) {
  auto p = app.dos.host_path(dos_name);
  return p ? *p : std::string();
}

int join_station(App& app) {
  auto dir = app.dos.drive_dir(data_drive(app));
  // Without a directory the engine keeps the number it had; a join that fails below sets it to 0.
  if (!dir) return app.net.station();
  auto joined = app.net.join(*dir);
  int s = joined ? *joined : 0;
  app.db.set_station(s);
  return s;
}

bool N_READY(App& app) {
  auto dir = app.dos.drive_dir(data_drive(app));
  // An unmapped data drive is judged by the working directory instead.
  int code = app.net.ready_code(dir ? *dir : app.dos.working_dir());
  app.vars.set("ALL", net::ALL);
  app.vars.set("ON", net::ON);
  app.vars.set("EXCLUSIVE", net::EXCLUSIVE);
  app.vars.set("OFF", net::OFF);
  app.vars.set("CURRENT", net::CURRENT);
  app.vars.set("SHARED", net::SHARED);
  app.vars.set("CANCEL", net::CANCEL);
  app.vars.set("NETWORK", code);
  return code > 0;
}

std::string N_WHOAMI(App& app) { return app.net.whoami(); }

std::string N_WHOAMI(App& app, int station) {
  join_station(app);
  return app.net.whoami(station);
}

std::string N_CHECK(App& app, uint32_t recno) {
  std::string path = app.db.table_path();
  if (path.empty()) return "";
  return app.net.check(path, recno);
}

// Record 0 stands for the file lock, as real records count from 1.
std::string N_CHECK(App& app) { return N_CHECK(app, 0); }

std::string N_CHECKU(App& app, const std::string& dos_name) {
  // A name that is no file is open nowhere: the probe cannot open it.
  std::string path = host_of(app, dos_name);
  if (path.empty()) return "";
  return app.net.checku(path);
}

Status copy_file(App& app, const std::string& source, const std::string& target) {
  std::string from = host_of(app, source), to = host_of(app, target);
  // When both names fail to map, the message names the source.
  if (from.empty() || to.empty())
    return Status(Err::NotFound,
                  "open error " + (from.empty() ? source : target) + ": no such drive");
  // A copy over the table this station keeps takes the keep with it.
  return app.net.fcopy(from, to, app.db.rename_over_fn());
}

bool N_FCOPY(App& app, const std::string& source, const std::string& target) {
  return copy_file(app, source, target).is_ok();
}

}  // namespace kx::data
