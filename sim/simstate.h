#pragma once
// The whole state of a processor as one line of JSON: what a test compares a program's results
// with, and what qm3sim prints for "state" on its standard input. The six password bytes of a
// lock block are the processor's secret and are never rendered: they show as "**", as in every
// frame the log prints.
//
// {"programs":[{"program":1,"name":"Speech","nameHex":"53 70 ...","ch":[{"afc":3,"aeq":2,"anr":5},{...}],
//               "inputLock":{"hex":"00 00 00 00 ** ** ** ** ** **","passwordSet":false}}, ... 30 entries],
//  "working":{"program":1,"name":"Speech","nameHex":"...","ch":[...],"inputLock":{...},"systemLock":{...}},
//  "settings":{"deviceId":1,"ip":"10.10.100.254","baudIndex":3,"startup":0},
//  "aeqChecks":0,"loader":{"inLoader":false,"imageHash":"cbf29ce484222325"}}
//
// "name" is the field as the program shows it (cut at the first zero byte, white space trimmed);
// a byte outside printable ASCII is a JSON escape of that byte there, so "nameHex" is the exact field.

#include <string>

#include "sim/simprocessor.h"

std::string SimStateJson(const SimState& s);
inline std::string SimStateJson(const CSimProcessor& p) { return SimStateJson(p.State()); }
