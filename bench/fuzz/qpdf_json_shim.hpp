#pragma once
// Forced into every file of the fuzz build only. clang 16 with libstdc++ 12
// cannot compile qpdf/JSON.hh as C++20 (a defaulted virtual destructor of a
// nested class instantiates std::vector<JSON> while JSON is incomplete). Our
// code never uses QPDF's JSON, and the other QPDF headers only name it in
// declarations, so a forward declaration stands in for the header.
#define JSON_HH
class JSON;
