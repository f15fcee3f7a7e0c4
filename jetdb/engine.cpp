// The engine object and its workspace: the entry into the object model, and
// CreateDBEngine, which the component calls to get one.
#include <memory>

#include "engines/database.h"
#include "jetdb/database.h"
#include "jetdb/errors.h"

namespace jetdb {

namespace {

class Workspace final : public tallyleaf::engines::Workspace {};

// The default workspace is the only one.
class Workspaces final : public tallyleaf::engines::Workspaces {
public:
    std::shared_ptr<tallyleaf::engines::Workspace> Item(std::int16_t index) override {
        if (index != 0) throw ItemNotFound();
        return workspace_;
    }

private:
    std::shared_ptr<Workspace> workspace_ = std::make_shared<Workspace>();
};

class DBEngine final : public tallyleaf::engines::DBEngine {
public:
    tallyleaf::engines::Workspaces& GetWorkspaces() override { return workspaces_; }
    std::shared_ptr<tallyleaf::engines::Database> OpenDatabase(const std::string& path, bool exclusive,
                                                               bool readOnly) override {
        return Database::Open(path, exclusive, readOnly);
    }

private:
    Workspaces workspaces_;
};

}  // namespace

}  // namespace jetdb

namespace tallyleaf::engines {

std::shared_ptr<DBEngine> CreateDBEngine() { return std::make_shared<jetdb::DBEngine>(); }

}  // namespace tallyleaf::engines
