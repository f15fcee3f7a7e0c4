// StartDatabase: settings, the choice of file, the open.
#include "general/database_connection.h"

#include "general/component_folder.h"
#include "general/error_report.h"
#include "general/general_state.h"
#include "platform/conversions.h"
#include "platform/file_search.h"
#include "platform/message_box.h"
#include "platform/path_separator.h"
#include "settings/read_setting.h"

namespace tallyleaf::general {

// Picks one database path from the settings, opens it and leaves the workspace and database in the
// calling thread's GeneralState, where DataCreateSet finds the database. sAppPath is set first,
// because both the local path and the error log's path are built from it. On the way
// sDatabaseStatus collects how the path was chosen, and a failure shows that text after the error
// itself.
bool StartDatabase() {
    GeneralState& state = General();
    try {
        state.sAppPath = settings::ReadSetting("Settings", "apppath", ComponentFolder());
        std::int16_t net = platform::ToInteger16(settings::ReadSetting("Settings", "Networkable", "0"));

        std::string localPath = state.sAppPath + platform::kPathSeparator + kDatabaseFileName;
        std::string path;
        if (net == 0) {
            path = localPath;
            state.sDatabaseStatus = "No networking enabled, using " + path;
        } else {
            path = settings::ReadSetting("Settings", "DatabaseLocation", localPath);
            const std::string configured = path;
            state.sDatabaseStatus = "Networking enabled.  Attempting to use " + path;
            // Up to the open, nothing here may stop the fallback.
            try {
                if (!platform::FileExists(path)) {
                    std::string fallback =
                        "Unable to access \r\n" + configured + "\r\nReverting back to \r\n" + localPath;
                    platform::MessageBox(fallback);
                    path = localPath;
                    state.sDatabaseStatus += "\r\n" + fallback;
                } else {
                    state.sDatabaseStatus += "\r\nDatabase file found";
                }
            } catch (...) {
            }
        }

        // A second call on the same thread reuses the engine and replaces only the workspace and
        // the database.
        if (!state.engine) state.engine = engines::CreateDBEngine();
        state.objWorkspace = state.engine->GetWorkspaces().Item(0);
        // Assigned only when the open returns. If it throws, objDatabase keeps its earlier value;
        // on a first call that is null, which DataCreateSet reports as no database being open.
        state.objDatabase = state.engine->OpenDatabase(path, false, false);
        return true;
    } catch (...) {
        ReportError("Start ADO");
        platform::MessageBox(state.sDatabaseStatus);
        return false;
    }
}

}  // namespace tallyleaf::general
