#include "platform/dialog_template.h"

#include <cstdint>
#include <cstdio>
#include <map>
#include <string_view>

#include <QFont>
#include <QFontMetrics>
#include <nlohmann/json.hpp>

#include "platform/font.h"

namespace corvex_platform {
const std::vector<std::string_view>& BuiltInDialogTemplateTexts();
}

namespace {

using nlohmann::json;

bool HasFlag(const json& flags, const char* szFlag)
{
    for (const json& flag : flags)
        if (flag.get<std::string>() == szFlag)
            return true;
    return false;
}

CRect RectOf(const json& item)
{
    const int x = item.at("position").at(0).get<int>();
    const int y = item.at("position").at(1).get<int>();
    return CRect{x, y, x + item.at("size").at(0).get<int>(), y + item.at("size").at(1).get<int>()};
}

ControlKind KindOf(const std::string& strKind)
{
    static const std::map<std::string, ControlKind> kinds = {
        {"edit", ControlKind::Edit},   {"static", ControlKind::Static}, {"button", ControlKind::Button},
        {"defbutton", ControlKind::DefaultButton}, {"icon", ControlKind::Icon}};
    const auto it = kinds.find(strKind);
    if (it == kinds.end())
        throw std::invalid_argument("unknown control kind \"" + strKind + "\"");
    return it->second;
}

ControlTemplate ControlOf(const json& item)
{
    const json flags = item.value("flags", json::array());
    ControlTemplate control;
    control.kind = KindOf(item.at("kind").get<std::string>());
    control.nId = item.value("id", IDC_STATIC);
    control.strText = item.value("text", std::string());
    control.nIconId = item.value("icon", 0);
    control.rect = RectOf(item);
    control.bHidden = HasFlag(flags, "hidden");
    control.bDisabled = HasFlag(flags, "disabled");
    control.bGroup = HasFlag(flags, "group");
    control.bTabStop = HasFlag(flags, "tabstop");
    control.bBorder = HasFlag(flags, "border");
    control.bAutoHScroll = HasFlag(flags, "autohscroll");
    control.bNoPrefix = HasFlag(flags, "noprefix");
    return control;
}

DialogTemplate DialogOf(const json& root)
{
    const json style = root.value("style", json::array());
    const json exStyle = root.value("exStyle", json::array());
    DialogTemplate dialog;
    dialog.nId = root.at("id").get<int>();
    dialog.strCaption = root.value("caption", std::string());
    dialog.strFontFace = root.at("font").at("face").get<std::string>();
    dialog.nFontPoints = root.at("font").at("points").get<int>();
    dialog.rect = RectOf(root);
    dialog.bVisible = HasFlag(style, "visible");
    dialog.bCaption = HasFlag(style, "caption");
    dialog.bSysMenu = HasFlag(style, "sysmenu");
    dialog.bModalFrame = HasFlag(style, "modalframe");
    dialog.bMinimizeBox = HasFlag(style, "minimizebox");
    dialog.bMaximizeBox = HasFlag(style, "maximizebox");
    dialog.bResizable = HasFlag(style, "resizable");
    dialog.bAppWindow = HasFlag(exStyle, "appwindow");
    dialog.bAcceptFiles = HasFlag(exStyle, "acceptfiles");
    for (const json& item : root.value("controls", json::array()))
        dialog.controls.push_back(ControlOf(item));
    return dialog;
}

std::map<int, DialogTemplate>& Templates()
{
    static std::map<int, DialogTemplate> templates = [] {
        std::map<int, DialogTemplate> builtIn;
        for (std::string_view text : corvex_platform::BuiltInDialogTemplateTexts())
            if (auto dialog = ParseDialogTemplate(std::string(text)))
                builtIn[dialog->nId] = std::move(*dialog);
        return builtIn;
    }();
    return templates;
}

// nNumber x nMultiplier / nDivisor, rounded to the nearest whole number, halves away from zero.
int MulDiv(int nNumber, int nMultiplier, int nDivisor)
{
    const std::int64_t nProduct = static_cast<std::int64_t>(nNumber) * nMultiplier;
    const std::int64_t nHalf = nProduct >= 0 ? nDivisor / 2 : -(nDivisor / 2);
    return static_cast<int>((nProduct + nHalf) / nDivisor);
}

} // namespace

std::optional<DialogTemplate> ParseDialogTemplate(const std::string& strJson)
{
    try {
        return DialogOf(json::parse(strJson));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "dialog template: %s\n", error.what());
        return std::nullopt;
    }
}

const DialogTemplate* FindDialogTemplate(int nId)
{
    const auto it = Templates().find(nId);
    return it == Templates().end() ? nullptr : &it->second;
}

void RegisterDialogTemplate(const DialogTemplate& dialogTemplate) { Templates()[dialogTemplate.nId] = dialogTemplate; }

// Position and size are converted separately, as dialog templates are laid out.
CRect DialogUnitsToPixels(const CRect& rectUnits, DialogBaseUnits baseUnits)
{
    const int nLeft = MulDiv(rectUnits.left, baseUnits.nAverageCharWidth, 4);
    const int nTop = MulDiv(rectUnits.top, baseUnits.nCharHeight, 8);
    return CRect{nLeft, nTop, nLeft + MulDiv(rectUnits.Width(), baseUnits.nAverageCharWidth, 4),
                 nTop + MulDiv(rectUnits.Height(), baseUnits.nCharHeight, 8)};
}

// The average width is that of the 52 Latin letters, each with its whole-pixel advance, rounded
// as dialog layouts round it.
DialogBaseUnits MeasureDialogBaseUnits(const HFONT& hFont)
{
    const QFontMetrics metrics(hFont != nullptr ? *hFont : QFont());
    int nLettersWidth = 0;
    for (char cLetter = 'A'; cLetter <= 'Z'; ++cLetter)
        nLettersWidth += metrics.horizontalAdvance(QLatin1Char(cLetter))
                         + metrics.horizontalAdvance(QLatin1Char(static_cast<char>(cLetter - 'A' + 'a')));
    return DialogBaseUnits{(nLettersWidth / 26 + 1) / 2, metrics.height()};
}
