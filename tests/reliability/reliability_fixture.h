#pragma once

// The installation fixture (tests/support/install_fixture.h) under the
// names the reliability tests know it by.

#include "install_fixture.h"

namespace reliability {

using test_support::attributes_of;
using test_support::directory_marker;
using test_support::get_file;
using test_support::installation;
using test_support::launcher_process;
using test_support::long_form;
using test_support::long_paths_allowed;
using test_support::long_paths_refused_reason;
using test_support::put_directory;
using test_support::put_file;
using test_support::remove_tree_fully;
using test_support::run_launcher;
using test_support::snapshot;
using test_support::tree;
using test_support::tree_difference;

}  // namespace reliability
