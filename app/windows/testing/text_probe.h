// Test support for text: which fonts a laid-out text was actually set in.
#pragma once

#include <gtk/gtk.h>

#include <ostream>
#include <string>
#include <vector>

namespace inkleaf::windows::probe {

// The face that one run of a layout was shaped with.
struct RunFace {
    std::string family;
    int weight = 0;  // CSS scale: 400 regular, 500 medium, 700 bold
    bool italic = false;
    int unknown_glyphs = 0;
};
std::ostream& operator<<(std::ostream& out, const RunFace& face);

// The faces of every run of every line, in order.
std::vector<RunFace> run_faces(PangoLayout* layout);

}  // namespace inkleaf::windows::probe
