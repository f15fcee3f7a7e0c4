// engines/database.h over DAO 3.6 ("DAO.DBEngine.36") by late binding:
// DBEngine.Workspaces(0), DBEngine.OpenDatabase, Database.OpenRecordset with
// its options argument left out when the caller gives none, Recordset.EOF,
// BOF, MoveNext and Fields(name).Value. DAO's errors arrive with its own
// numbers, sources ("DAO.Database", ...) and descriptions.
#include "engines/database.h"
#include "platform/conversions.h"
#include "platform/windows/com_activation.h"
#include "platform/windows/late_binding.h"

namespace tallyleaf::engines {
namespace {

using platform::Argument;
using platform::ComPtr;
using platform::DispidCache;
using platform::LateBound;
using platform::Variant;

constexpr const char* kDaoProgId = "DAO.DBEngine.36";

// One cache for each kind of DAO object, so a name looked up on one record set or field need not
// be looked up again on the next. The kinds stay apart because a DISPID has meaning only for the
// interface that gave it. Both Workspaces and Fields use the collection cache, so a member called
// on either must have the same DISPID in both.
struct DaoCaches {
    std::shared_ptr<DispidCache> engine = std::make_shared<DispidCache>();
    std::shared_ptr<DispidCache> collection = std::make_shared<DispidCache>();
    std::shared_ptr<DispidCache> database = std::make_shared<DispidCache>();
    std::shared_ptr<DispidCache> recordset = std::make_shared<DispidCache>();
    std::shared_ptr<DispidCache> field = std::make_shared<DispidCache>();
};

// A late-bound flag may arrive as a number instead of a Boolean; then anything but zero is true,
// so -1 gives true and 0 gives false.
bool TruthOf(const Variant& value) {
    return value.type() == Variant::Type::Boolean ? value.asBoolean() : platform::ToDouble(value) != 0;
}

// Wraps each value as an argument that is present, in call order. A call that leaves one out
// builds its own list, as OpenRecordset does.
std::vector<Argument> Arguments(std::initializer_list<Variant> values) {
    std::vector<Argument> arguments;
    for (const auto& value : values) arguments.emplace_back(value);
    return arguments;
}

class DaoField final : public Field {
public:
    DaoField(ComPtr<IDispatch> object, const DaoCaches& caches) : object_(std::move(object), caches.field) {}
    Variant Value() const override { return object_.Get("Value"); }

private:
    // Mutable lets the const readers make late-bound calls through it.
    mutable LateBound object_;
};

class DaoFields final : public Fields {
public:
    DaoFields(ComPtr<IDispatch> object, std::shared_ptr<const DaoCaches> caches)
        : object_(std::move(object), caches->collection), caches_(std::move(caches)) {}
    std::shared_ptr<Field> Item(const std::string& name) override {
        return std::make_shared<DaoField>(object_.CallForObject("Item", Arguments({Variant(name)})),
                                          *caches_);
    }

private:
    // Must stay declared before caches_: members are initialised in declaration order, and the
    // constructor reads caches->collection here before it moves caches away.
    LateBound object_;
    std::shared_ptr<const DaoCaches> caches_;
};

class DaoRecordset final : public Recordset {
public:
    DaoRecordset(ComPtr<IDispatch> object, std::shared_ptr<const DaoCaches> caches)
        : object_(std::move(object), caches->recordset), caches_(std::move(caches)) {}
    bool EOF_() const override { return TruthOf(object_.Get("EOF")); }
    bool BOF() const override { return TruthOf(object_.Get("BOF")); }
    void MoveNext() override { object_.Call("MoveNext"); }
    // The wrapper is made on first use and kept, so reading many columns over many rows asks DAO
    // for the collection once. The reference is valid only as long as this record set.
    Fields& GetFields() override {
        if (!fields_) fields_ = std::make_unique<DaoFields>(object_.CallForObject("Fields"), caches_);
        return *fields_;
    }

private:
    mutable LateBound object_;
    std::shared_ptr<const DaoCaches> caches_;
    std::unique_ptr<DaoFields> fields_;
};

class DaoDatabase final : public Database {
public:
    DaoDatabase(ComPtr<IDispatch> object, std::shared_ptr<const DaoCaches> caches)
        : object_(std::move(object), caches->database), caches_(std::move(caches)) {}
    std::shared_ptr<Recordset> OpenRecordset(const std::string& sql, std::int16_t type,
                                             std::optional<std::int32_t> options,
                                             std::int16_t lockEdit) override {
        std::vector<Argument> arguments;
        arguments.emplace_back(Variant(sql));
        arguments.emplace_back(Variant(type));
        // The arguments go by position, so an absent option still needs its place. A call with
        // type 2, no options and lock 3 sends the SQL, 2, a missing argument and 3; without the
        // placeholder the 3 would arrive as the options.
        arguments.push_back(options ? Argument(Variant(*options)) : Argument::Missing());
        arguments.emplace_back(Variant(lockEdit));
        return std::make_shared<DaoRecordset>(object_.CallForObject("OpenRecordset", std::move(arguments)),
                                              caches_);
    }

private:
    LateBound object_;
    std::shared_ptr<const DaoCaches> caches_;
};

// Makes no calls; it holds the reference that keeps the DAO workspace alive.
class DaoWorkspace final : public Workspace {
public:
    explicit DaoWorkspace(ComPtr<IDispatch> object) : object_(std::move(object)) {}

private:
    ComPtr<IDispatch> object_;
};

class DaoWorkspaces final : public Workspaces {
public:
    DaoWorkspaces(LateBound& engine, std::shared_ptr<const DaoCaches> caches)
        : engine_(engine), caches_(std::move(caches)) {}
    // Asks the engine for its Workspaces collection on each call and keeps only the workspace
    // found in it.
    std::shared_ptr<Workspace> Item(std::int16_t index) override {
        LateBound workspaces(engine_.CallForObject("Workspaces"), caches_->collection);
        return std::make_shared<DaoWorkspace>(workspaces.CallForObject("Item", Arguments({Variant(index)})));
    }

private:
    // Refers to the object_ member of the DaoEngine that contains this object, so it must not be
    // used after that engine is gone, and a copied or moved engine would still refer to the old
    // one.
    LateBound& engine_;
    std::shared_ptr<const DaoCaches> caches_;
};

class DaoEngine final : public DBEngine {
public:
    explicit DaoEngine(ComPtr<IDispatch> object)
        : caches_(std::make_shared<DaoCaches>()),
          object_(std::move(object), caches_->engine),
          workspaces_(object_, caches_) {}
    Workspaces& GetWorkspaces() override { return workspaces_; }
    std::shared_ptr<Database> OpenDatabase(const std::string& path, bool exclusive, bool readOnly) override {
        return std::make_shared<DaoDatabase>(
            object_.CallForObject("OpenDatabase",
                                  Arguments({Variant(path), Variant(exclusive), Variant(readOnly)})),
            caches_);
    }

private:
    // The order of these three members matters: object_ takes its cache from caches_, and
    // workspaces_ binds to object_. Databases and record sets share caches_, which therefore lives
    // on if the engine wrapper goes first.
    std::shared_ptr<DaoCaches> caches_;
    LateBound object_;
    DaoWorkspaces workspaces_;
};

}  // namespace

std::shared_ptr<DBEngine> CreateDBEngine() {
    return std::make_shared<DaoEngine>(platform::CreateDispatchObject(kDaoProgId));
}

}  // namespace tallyleaf::engines
