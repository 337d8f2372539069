#pragma once
// Practice information and configuration files.
//
// The MMD family (shared with the ORSAMI practice-management product: practice
// name and address, data drive MMDDSK, date format, colours, monochrome flag,
// printer settings, MMDINITDT, MMD_MODULE) and the ICD family of this
// program (ICD_USERS, ICD_VER, ICD_HNDL) are public variables in App::vars.
//
// Files, all in the current (working) directory, never on MMDDSK:
//   ORSMVBLS.MEM  ORSAMI's configuration; read only, first choice for MMD.
//   KORVALEX.MEM  every MMD variable; written by the first-run practice form
//                 and by a confirmed personalization update.
//   ICDMVBLS.MEM  every ICD variable; written by the first-run set-up and by
//                 the personalization update once the installation type is
//                 chosen.
// Saving a prefix writes every defined variable whose name starts with it
// (MMD_MODULE included); restoring assigns every variable of the file,
// creating unknown ones, and leaves the others alone. The byte layout is the
// memory-file layout of the table engine (platform/xbase).
//
// Screens here leave the last key for the caller (keys::kEsc = the user left).
#include <string>

#include "app/app.h"

namespace kx::shell {

inline constexpr const char* kOrsamiMem = "ORSMVBLS.MEM";
inline constexpr const char* kKorvalexMem = "KORVALEX.MEM";
inline constexpr const char* kProgramMem = "ICDMVBLS.MEM";

inline constexpr const char* kVersion = "1.03";

// Defines every MMD variable with its default (MMDINITDT = today, the six
// colour strings of the schemes, MMDDSK "C", MMDDATE 1, MMDMONO "N", ...).
void set_mmd_defaults(App& app);

// Defines ICD_USERS "1", ICD_VER "1.03", ICD_HNDL 0 (keeps an ICD_HNDL that
// is already defined: it names the open full-text index).
void set_icd_defaults(App& app);

// "KORVALEX - Version 1.03" when ICD_USERS is "1", otherwise
// "KORVALEX - Version 1.03X 'NETBIOS'".
std::string version_line(const App& app);

// The public variable holding the version line the title screen shows (set
// at start-up and by the personalization update). Its name carries neither
// configuration prefix, so it is never saved with them.
inline constexpr const char* kVersionLineVar = "VERSLINE";

// True when the file exists in the current directory.
bool config_file_exists(App& app, const std::string& name);

// Restores a .MEM file of the current directory into App::vars; false when
// the file does not exist. A file the table engine cannot read (damaged,
// unreadable) goes to the run-time error handler, which ends the program
// with its message; nothing on disk is changed.
bool restore_mem(App& app, const std::string& name);

// Restores KORVALEX.MEM or ICDMVBLS.MEM as restore_mem does, except that a
// damaged one is put to the user in the Yes/No box ("KORVALEX.MEM is
// damaged: fill in the practice form again?", "ICDMVBLS.MEM is damaged:
// choose the installation type again?"). No: the program ends with the
// message as restore_mem's, the file untouched. Yes: its bytes are first
// kept as NAME.BAD in the current directory (NAME.BA1 to NAME.BA9 when an
// earlier, different copy is there), the failure goes to F_ERROR.LOG, and
// Renew tells the caller to set the file up anew (the file itself is only
// written over by the caller's save). Missing: there is no such file.
enum class MemRestore { Restored, Missing, Renew };
MemRestore restore_or_renew(App& app, const std::string& name);

// Saves every variable whose name begins with `prefix` to a .MEM file of the
// current directory, replacing it atomically. A failed write (disk full,
// read-only directory) leaves the previous file in place and goes to the
// run-time error handler, which ends the program with its message.
void save_mem(App& app, const std::string& prefix, const std::string& name);

// The practice configuration, early in start-up: restores ORSMVBLS.MEM, else
// KORVALEX.MEM, else runs the practice information form and saves the MMD
// variables to KORVALEX.MEM. Returns false when the user left the form with
// Esc (the caller quits).
bool restore_practice_config(App& app);

// The first-run practice information form: frame at rows 7-18 from column
// 13, seven fields (name, two address lines, city, state, ZIP, data drive),
// then "Information correct (Y/N)" at 18,52 starting "N"; "N" edits again.
// Name and ZIP cannot be left empty, ZIP and drive are upper case, and the
// drive field cannot be left on a drive this machine does not have. Leaves
// the MMD variables as typed; last key keys::kEsc when the user left with Esc.
// Saves nothing (restore_practice_config saves).
void practice_form(App& app);

// Installation-type menu: box rows 10-15, columns 26-53, "System installed
// for:", SINGLE USER / MULTI-USER 'NETBIOS' light bar (hot keys S, M; first
// highlight MULTI-USER when N_READY() reports a network). Sets ICD_USERS to
// "1" or "?"; Esc leaves it unchanged (colours reset, screen cleared) with
// last key keys::kEsc.
void ICDUSERX(App& app);

// Personalization update, option U of the UTILITIES menu: restores the
// practice configuration, shows the practice fields; edits them when
// ORSMVBLS.MEM does not exist (saved to KORVALEX.MEM when confirmed,
// "** PERSONALIZATION UPDATE CANCELLED **" on Esc), otherwise shows
// "** YOUR 'ORSAMI' PERSONALIZATION IS USED! **"; then, unless the last key
// is Esc, runs ICDUSERX and, unless that ended with Esc, stores the new
// version line and saves the ICD variables to ICDMVBLS.MEM.
// This is the function the shell hands to the UTILITIES menu.
void personalization_update(App& app);

}  // namespace kx::shell
