// Temporary placeholder while the engine is being written: every operation
// reports Err::Unsupported so that callers link and fail visibly.
#include "platform/xbase/engine.h"

namespace kx::xbase {

struct WorkArea {};

namespace {
Status pending() { return Status(Err::Unsupported, "table engine not available yet"); }
const std::vector<FieldDef> kNoFields;
}  // namespace

Engine::Engine(FileSystem& fs) : fs_(fs) {}
Engine::~Engine() = default;
Result<int> Engine::select(int n) { return n; }
Result<int> Engine::select(const std::string&) { return pending(); }
bool Engine::used() const { return false; }
std::string Engine::alias() const { return ""; }
std::string Engine::table_path() const { return ""; }
bool Engine::is_shared() const { return false; }
Status Engine::use(const std::string&, const std::vector<std::string>&, const std::string&) { return pending(); }
Status Engine::set_index(const std::vector<std::string>&) { return pending(); }
void Engine::close() {}
void Engine::close_indexes() {}
void Engine::close_all() {}
Status Engine::go_top() { return pending(); }
Status Engine::go_bottom() { return pending(); }
Status Engine::go_to(uint32_t) { return pending(); }
Status Engine::skip(long) { return pending(); }
uint32_t Engine::recno() const { return 0; }
uint32_t Engine::lastrec() { return 0; }
bool Engine::bof() const { return false; }
bool Engine::eof() const { return true; }
bool Engine::found() const { return false; }
bool Engine::deleted() const { return false; }
Result<bool> Engine::seek(const Value&) { return pending(); }
Status Engine::set_order(int) { return pending(); }
int Engine::order() const { return 0; }
int Engine::index_count() const { return 0; }
std::string Engine::index_key(int) const { return ""; }
std::string Engine::index_path(int) const { return ""; }
Status Engine::set_filter(std::function<bool()>) { return pending(); }
void Engine::clear_filter() {}
const std::vector<FieldDef>& Engine::fields() const { return kNoFields; }
int Engine::field_index(const std::string&) const { return -1; }
int Engine::header_length() const { return 0; }
int Engine::record_length() const { return 0; }
Result<Value> Engine::field(const std::string&) const { return pending(); }
Result<Value> Engine::field(int) const { return pending(); }
Status Engine::replace(const std::string&, const Value&) { return pending(); }
Status Engine::append_blank() { return pending(); }
Status Engine::delete_record() { return pending(); }
Status Engine::recall() { return pending(); }
Result<bool> Engine::rlock() { return pending(); }
Result<bool> Engine::flock() { return pending(); }
void Engine::unlock() {}
void Engine::unlock_all() {}
Status Engine::commit() { return pending(); }
Status Engine::index_on(const std::string&, const std::string&) { return pending(); }
IndexCheck Engine::verify_index(int, bool) { return IndexCheck{pending()}; }
Status Engine::create_table(const std::string&, const std::vector<FieldDef>&) { return pending(); }
Status Engine::create_structure_table(const std::string&) { return pending(); }
Status Engine::copy_structure_extended(const std::string&) { return pending(); }
Status Engine::create_from(const std::string&, const std::string&) { return pending(); }
Status Engine::append_from_table(const std::string&) { return pending(); }
Status Engine::append_from_text(const std::string&) { return pending(); }
Status Engine::copy_to(const std::string&, std::function<Result<bool>()>) { return pending(); }
Status Engine::erase(const std::string&) { return pending(); }
void Engine::register_function(const std::string& name, KeyFunction fn) { functions_.emplace_back(name, std::move(fn)); }
const KeyFunction* Engine::function(const std::string&) const { return nullptr; }
Result<Value> Engine::eval(const std::string&) { return pending(); }
Status Engine::save_memory(const std::string&, const MemStore&, const std::string&) { return pending(); }
Status Engine::restore_memory(const std::string&, MemStore&) { return pending(); }

}  // namespace kx::xbase
