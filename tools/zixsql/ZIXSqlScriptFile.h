// A script file opened for the shell (-f FILE, .read FILE): a stream over
// the file read through the platform's file system, as every file of the
// system is.
#pragma once

#include <istream>
#include <memory>
#include <string>

// The file as a stream, or nullptr with problem saying why it cannot be
// read ("cannot read FILE: No such file or directory"). A read that fails
// later raises the file system's error from the stream's reads.
std::unique_ptr<std::istream> OpenScriptFile(const std::string& path, std::string& problem);
