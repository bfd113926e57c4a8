#pragma once

#include <string>

#include "staged_update/install_lock.h"

// The launcher's turns at the installation when updates are transactional.
// Several launchers of one installation take turns through its lock
// (staged_update/install_lock.h): one changes the installation only while
// no other application of it runs, and no application starts while one
// changes it.

// At start, before anything else: waits while another launcher changes the
// installation, finishes or undoes what a killed launcher left, applies a
// sealed update (unless it failed too often, or other instances still run
// after about 10 s: then it is deferred and the report line says so), and
// leaves the instance range held shared for the application that starts
// next. Throws launch_error.
void take_start_turn(const std::wstring& base_directory, install_lock& lock);

// After the application asked for an update (status 69): gives up the
// instance range, waits for the update turn, applies the staged update when
// no other instance runs (else defers it), and holds the instance range
// shared again. Returns false when nothing was staged, so that the launcher
// ends; true when the application is to run again, on the new installation
// or, deferred, on the old one. Throws launch_error.
bool take_update_turn(const std::wstring& base_directory, install_lock& lock);
