// The outside engines reached through COM on Windows: the report engine
// ("Printwell.Report") and DAO's database engine ("DAO.DBEngine.36"), both
// by late binding, behind the interfaces of engines/report.h and
// engines/database.h.
#pragma once

namespace tallyleaf::engines {

// Makes platform::CreateObject("Printwell.Report") answer an engines::Report
// over the created COM object. Idempotent; the COM server calls it before it
// hands out its first object.
void RegisterComReportEngine();

}  // namespace tallyleaf::engines
