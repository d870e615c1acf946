#pragma once
// Dispatch identifiers of the control's properties, method and events, which
// hosts use to name members when they drive the control generically.

namespace tolvar::marquee::dispid {

constexpr int BackColor = -501;
constexpr int ForeColor = -513;
constexpr int Text = -517;
constexpr int Font = -512;
constexpr int Direction = 1;
constexpr int TickIncrement = 2;
constexpr int Frame = 3;
constexpr int TickTime = 4;
constexpr int NextDisplayString = 5;
constexpr int Justification = 6;
constexpr int Redraw = 7;
constexpr int Picture1 = 8;
constexpr int Picture2 = 9;
constexpr int Picture3 = 10;
constexpr int Heading1 = 11;
constexpr int Heading2 = 12;
constexpr int Heading3 = 13;
constexpr int Picture4 = 14;
constexpr int Picture5 = 15;
constexpr int Picture6 = 16;
constexpr int Picture7 = 17;
constexpr int Picture8 = 18;
constexpr int Picture9 = 19;
constexpr int Heading4 = 20;
constexpr int Heading5 = 21;
constexpr int FreezeMarquee = 22;
constexpr int hWnd = -515;

constexpr int AboutBox = -552;

constexpr int Click = -600;
constexpr int DblClick = -601;
constexpr int MouseDown = -605;
constexpr int MouseMove = -606;
constexpr int MouseUp = -607;
constexpr int FinishedDisplay = 1;

}  // namespace tolvar::marquee::dispid
