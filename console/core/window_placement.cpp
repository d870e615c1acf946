/*
 * Reads and writes the main window's state, rectangle and three list column widths under Setup's
 * "Windows" element. It uses requireChild and the number conversions from settings_model.
 * ReadPlacement and WritePlacement mirror each other attribute for attribute, so a value read and
 * written back lands where it came from.
 */
#include "console/core/window_placement.h"

#include "console/core/settings_model.h"

namespace tolvar::console {

WindowPlacement ReadPlacement(const tolvar::xml::ElementRef& setup) {
    const auto windows = requireChild(setup, "Windows");
    WindowPlacement placement;
    placement.WindowState = static_cast<WindowStates>(toInteger(windows->GetAttribute("WindowState")));
    // A minimised window leaves rect empty, so the rectangle stored before minimising is neither
    // read nor overwritten.
    if (placement.WindowState != vbMinimized) {
        placement.rect = WindowRect{toNumber(windows->GetAttribute("Left")), toNumber(windows->GetAttribute("Top")),
                                    toNumber(windows->GetAttribute("Width")),
                                    toNumber(windows->GetAttribute("Height"))};
    }
    const auto listView = requireChild(windows, "ListView");
    // The three widths are the texts of ListView's children, looked up by 1-based position 1 to 3.
    for (int i = 0; i < 3; ++i) placement.columnWidths[i] = toNumber(requireChild(listView, i + 1)->Text());
    return placement;
}

void WritePlacement(const tolvar::xml::ElementRef& setup, const WindowPlacement& placement) {
    const auto windows = requireChild(setup, "Windows");
    windows->SetAttribute("WindowState", static_cast<std::int32_t>(placement.WindowState));
    // Without a rectangle, the Left, Top, Width and Height attributes are left as they were.
    if (placement.rect) {
        windows->SetAttribute("Left", singleText(placement.rect->Left));
        windows->SetAttribute("Top", singleText(placement.rect->Top));
        windows->SetAttribute("Width", singleText(placement.rect->Width));
        windows->SetAttribute("Height", singleText(placement.rect->Height));
    }
    const auto listView = requireChild(windows, "ListView");
    // Widths go back through singleText into the same 1-based children that ReadPlacement reads.
    for (int i = 0; i < 3; ++i) requireChild(listView, i + 1)->SetText(singleText(placement.columnWidths[i]));
}

}  // namespace tolvar::console
