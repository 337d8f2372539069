// Descriptions of the engine's result codes, as CFTS_ERR shows them.
#include "fulltext/cfts_codes.h"

namespace kx::cfts {

// Turns a result number into its fixed text with one stateless switch over a plain int, so a code
// added to the enum without a row here still compiles and comes out through the default.
std::string description(int code) {
  switch (code) {
    // 0 is no enumerator, so it is matched as a literal; it shares the name NORECS with -13, and
    // only the words after the colon tell the two apart.
    case 0:
      return "NORECS: no records in CFTS file";
    case CREATEFAIL:
      return "CREATEFAIL: file creation error";
    case MEMERR:
      return "MEMERR: memory allocation error";
    case NULLPTR:
      return "NULLPTR: internal function call with NULL pointer";
    case BADSEEK:
      return "BADSEEK: illegal seek";
    case BADREAD:
      return "BADREAD: read error";
    case BADWRITE:
      return "BADWRITE: write error";
    case RECBOUND:
      return "RECBOUND: record number out of bounds";
    case ISDELETED:
      return "ISDELETED: record already deleted";
    case NOTDELETED:
      return "NOTDELETED: rec not deleted";
    case OPENERR:
      return "OPENERR: unable to open CFTS file";
    case INTERR:
      return "INTERR: internal error";
    case NORECS:
      return "NORECS: CFTSset called with empty file";
    case ILLEVEL:
      return "ILLEVEL: bad \"level\" parameter to CFTSfind";
    case BADPARMS:
      return "BADPARMS: illegal number or type of parameters";
    case NOMOREHANDLES:
      return "NOMOREHANDLES: out of handles for CFTS";
    case BADHANDLE:
      return "BADHANDLE: invalid handle";
    case BADIHANDLE:
      return "BADIHANDLE: invalid internal handle";
    case LOCKFAILED:
      return "LOCKFAILED: unable to lock file";
    case NOMORELOCKS:
      return "NOMORELOCKS: lock table exhausted";
    case CANNOTUNLOCK:
      return "CANNOTUNLOCK: unable to unlock file";
    case BADCOMMIT:
      return "BADCOMMIT: unable to flush buffer to disk";
    // The number is appended with its sign, so -12 gives "UNKNOWN: CFTS error -12".
    default:
      return "UNKNOWN: CFTS error " + std::to_string(code);
  }
}

}  // namespace kx::cfts
