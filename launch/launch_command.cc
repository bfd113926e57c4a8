/*
 * Joins narrow strings into the runtime's command line; only the two paths are quoted here, so
 * flags and arguments must arrive already quoted.
 */
#include "launch/launch_command.h"

std::string quote_path(const std::string& text) {
  std::string quoted;
  quoted.reserve(text.size() + 2);
  quoted += '"';
  quoted += text;
  quoted += '"';
  return quoted;
}

std::string compose_launch_command(const std::string& runtime_path, const std::string& flags_text,
                                   const std::string& archive_path) {
  std::string command = quote_path(runtime_path);
  command += ' ';
  command += flags_text;
  // Empty flags text leaves two blanks in a row before -jar.
  command += " -jar ";
  command += quote_path(archive_path);
  return command;
}

std::string append_application_arguments(const std::string& launch_command, const std::string& arguments) {
  // Without this return, a command with no arguments would end in a blank.
  if (arguments.empty()) return launch_command;
  std::string command;
  command.reserve(launch_command.size() + 1 + arguments.size());
  command += launch_command;
  command += ' ';
  command += arguments;
  return command;
}
