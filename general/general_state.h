// Module General's state: one copy per thread, as the component's apartment
// model has it. The application folder, how the database file was chosen,
// the database engine with its first workspace, and the shared database from
// which every query of the thread is opened.
#pragma once

#include <memory>
#include <string>

#include "engines/database.h"

namespace tallyleaf::general {

struct GeneralState {
    std::string sAppPath;
    std::string sDatabaseStatus;
    std::shared_ptr<engines::DBEngine> engine;  // made on first use, then kept
    std::shared_ptr<engines::Workspace> objWorkspace;
    std::shared_ptr<engines::Database> objDatabase;
};

// This thread's module state.
GeneralState& General();

}  // namespace tallyleaf::general
