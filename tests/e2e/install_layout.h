#pragma once

// The installation fixture (tests/support/install_fixture.h) under the
// names the end-to-end and option tests know it by.

#include "install_fixture.h"

namespace e2e {

using install_layout = test_support::installation;
using test_support::run_with_handles;
using test_support::text_mode;

}  // namespace e2e
