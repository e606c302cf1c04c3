/*
 * Tells a system package by its name and a package file's kind by the path's text alone.
 */
#include "package_kinds.hpp"

#include "text.hpp"

bool is_system_package(const package& candidate)
{
	return candidate.name == "system" || candidate.name.find("korvex-") != string::npos;
}

bool is_zvp_path(const string& path)
{
	return text_after_last(path, '.') == "zvp";
}

bool is_zvd_path(const string& path)
{
	return text_after_last(path, '.') == "zvd";
}
