#pragma once
// Option R of the utilities menu: rebuild both indexes of the code table.
namespace kx {
struct App;
}

namespace kx::maintenance {

// ICD92100(): "REINDEX DATA FILES (Y/N):" (Y preset, F1 help
// "ICD92100MYN"); on Y rebuilds ICD9.NTX with the progress display and
// ICD9.IA (storing the new handle in ICD_HNDL). Precondition: the code
// table is open exclusively in area 15 (the utilities menu's state). On
// return it is open there again with ICD9.NTX controlling. Esc or N
// changes nothing.
void ICD92100(App& app);

}  // namespace kx::maintenance
