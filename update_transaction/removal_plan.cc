#include "update_transaction/removal_plan.h"

#include <windows.h>

#include "common/code_page.h"
#include "common/launch_error.h"
#include "common/path_text.h"
#include "update_transaction/removal_links.h"
#include "update_transaction/removal_list.h"
#include "update_transaction/transaction_files.h"

std::vector<std::wstring> read_removal_plan(const std::wstring& base_directory, const std::wstring& staging_directory) {
  std::string bytes;
  const std::wstring list_path = path_join(staging_directory, removal_list_name);
  if (!read_whole_file(list_path, &bytes, "read removal list")) return {};
  removal_list list = parse_removal_list(bytes);
  // The reason goes into the step, so that the report line says which line
  // of the list was refused and why.
  if (list.refused)
    throw launch_error("refuse removal list, " + describe_refusal(list.refusal), list_path, std::wstring(),
                       ERROR_INVALID_DATA);
  removal_through_link through = find_removal_through_link(base_directory, list.paths);
  if (through.found)
    throw launch_error("refuse removal list, a path goes through a link", path_join(base_directory, list.paths[through.index]),
                       path_join(base_directory, through.link), ERROR_INVALID_DATA);
  return list.paths;
}
