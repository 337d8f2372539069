#pragma once
// Result codes of the full-text engine. Every operation returns a number:
// 0 or more on success (a handle, a record number, 1 for "done", a flag), a
// negative code below on failure. The engine never shows anything; the
// wrappers (data/cfts_wrappers.h) turn a failure into the fatal line of CFTS_ERR.
#include <string>

namespace kx::cfts {

enum Code : int {
  CREATEFAIL = -1,      // create: no slot, or the file could not be created/opened
  MEMERR = -2,          // a control block or buffer could not be allocated
  NULLPTR = -3,         // (never returned; kept for the message table)
  BADSEEK = -4,         // the file position could not be taken
  BADREAD = -5,         // a read failed, or the header is not a usable header
  BADWRITE = -6,        // a write failed
  RECBOUND = -7,        // record number outside 1..count
  ISDELETED = -8,       // delete of a record already deleted
  NOTDELETED = -9,      // undelete of a record that is not deleted
  OPENERR = -10,        // open: the file could not be opened (missing, or in use
                        // by another station in a mode that excludes ours)
  INTERR = -11,         // (never returned)
  NORECS = -13,         // search set-up on an index without entries
  ILLEVEL = -15,        // (never returned)
  BADPARMS = -16,       // entry point called with a wrong number or type of arguments
  NOMOREHANDLES = -17,  // all 64 handle slots in use
  BADHANDLE = -18,      // the handle names no open file
  BADIHANDLE = -19,     // the operating system refused to close the file
  LOCKFAILED = -20,     // a lock was refused (at once, never waited for)
  NOMORELOCKS = -21,    // all 64 lock-table entries in use
  CANNOTUNLOCK = -22,   // an unlock was refused
  BADCOMMIT = -23,      // the file's buffers could not be committed to disk
};

// The fixed description CFTS_ERR shows for a code, name included, e.g.
// "BADHANDLE: invalid handle". Codes without a row of their own (0, -12,
// -14, anything outside -1..-23) get "UNKNOWN: CFTS error <code>"; 0 is what
// CFTS_RECN reports for an empty index and reads "NORECS: no records in CFTS
// file".
std::string description(int code);

}  // namespace kx::cfts
