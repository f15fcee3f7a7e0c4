// The subcommands of the tallyleaf host. Each lives in a file of its own and
// adds itself to the application here; main.cpp only wires them up.
#pragma once

#include <CLI/CLI.hpp>

namespace tallyleaf::host {

// Each Add...Command registers its subcommand on `app`. The command's
// callback runs when it is chosen and sets `exitCode`.
void AddPrintCommand(CLI::App& app, int& exitCode);

// tallyleaf tenants [--where-active-on DATE]
void AddTenantsCommand(CLI::App& app, int& exitCode);

// tallyleaf config show | set SECTION KEY VALUE | unset SECTION KEY
void AddConfigCommand(CLI::App& app, int& exitCode);

// tallyleaf register LIBRARY... / tallyleaf unregister LIBRARY...
void AddRegisterCommands(CLI::App& app, int& exitCode);

// sample-db PATH [--tenants N] [--years Y] [--seed S] [--force]
void AddSampleDbCommand(CLI::App& app, int& exitCode);

// import-mdb SOURCE.mdb TARGET [--force]
void AddImportMdbCommand(CLI::App& app, int& exitCode);

// serve [--idle-timeout SECONDS] [--detach] [--no-warm-up]
void AddServeCommand(CLI::App& app, int& exitCode);

}  // namespace tallyleaf::host
