#pragma once
// Dialog templates: the data description of a dialog (res/dialogs/<number>.json, compiled into the
// layer), and the conversion of dialog units to pixels.
//
// Format of a template file:
//   { "id": 102, "caption": "Vantrel.Title", "font": { "face": "宋体", "points": 9 },
//     "position": [0, 0], "size": [300, 123],
//     "style": ["visible", "caption", "sysmenu", "modalframe", "minimizebox", "maximizebox", "resizable"],
//     "exStyle": ["appwindow", "acceptfiles"],
//     "controls": [ { "kind": "edit" | "static" | "button" | "defbutton" | "icon",
//                     "id": 1000 (absent for none), "text": "...", "icon": 128 (icon controls),
//                     "position": [x, y], "size": [cx, cy],
//                     "flags": ["hidden", "disabled", "group", "tabstop", "border", "autohscroll",
//                               "left", "noprefix"] }, ... ] }
#include <optional>
#include <string>
#include <vector>

#include "platform/platform_types.h"

enum class ControlKind { Edit, Static, Button, DefaultButton, Icon };

struct ControlTemplate {
    ControlKind kind = ControlKind::Static;
    int nId = IDC_STATIC;
    std::string strText;
    int nIconId = 0;
    CRect rect; // dialog units
    bool bHidden = false;
    bool bDisabled = false;
    bool bGroup = false;
    bool bTabStop = false;
    bool bBorder = false;
    bool bAutoHScroll = false;
    bool bNoPrefix = false;
};

struct DialogTemplate {
    int nId = 0;
    std::string strCaption;
    std::string strFontFace;
    int nFontPoints = 8;
    CRect rect; // dialog units; position and client size
    bool bVisible = false;
    bool bCaption = false;
    bool bSysMenu = false;
    bool bModalFrame = false;
    bool bMinimizeBox = false;
    bool bMaximizeBox = false;
    bool bResizable = false;
    bool bAppWindow = false;
    bool bAcceptFiles = false;
    std::vector<ControlTemplate> controls; // template order = creation, tab and walking order
};

// Parses one template file's text; std::nullopt (with a diagnostic line) when it is malformed.
std::optional<DialogTemplate> ParseDialogTemplate(const std::string& strJson);
// The template with this number: the program's own (res/dialogs) or one registered at run time.
const DialogTemplate* FindDialogTemplate(int nId);
// Adds or replaces a template (tests build windows of their own this way).
void RegisterDialogTemplate(const DialogTemplate& dialogTemplate);

// Dialog base units of a font: its average character width and its height in pixels.
struct DialogBaseUnits {
    int nAverageCharWidth = 0;
    int nCharHeight = 0;
};
// Horizontal units are a quarter of the average character width, vertical units an eighth of the
// height, each rounded to the nearest pixel.
CRect DialogUnitsToPixels(const CRect& rectUnits, DialogBaseUnits baseUnits);
// The base units of a font, measured on the screen (a template's font: CFont::CreatePointFont
// with the template's points x 10 and face).
DialogBaseUnits MeasureDialogBaseUnits(const HFONT& hFont);
