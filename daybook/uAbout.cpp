// The about pages: three click areas over the window's background open the
// pages about the organisation, the program and the maker in the text
// window, each from its RTF file in the program folder's Files\. The
// maker's page ends with the maker's channels as links, whose addresses
// are settings (uLinks.h); the text window opens them through the shell.
#include "daybook/uSections.h"
#include "daybook/uView.h"
#include "platform/os/File.h"
#include "platform/ui/QtText.h"
#include "programs/EngineFaces.h"

namespace uabout {

using namespace section_style;

// The blanks between a channel's label and its link.
constexpr char16_t ChannelGap[] = u"                ";

constexpr char16_t AnsweringHeading[] = u"درگاه های پاسخگویی";
constexpr char16_t ChannelsHeading[] = u"درگاه های ارتباطی و کانال های انتشار محتواهای پرسمانی";
// The first group's rows carry their number; the channels a dash.
constexpr int32_t LastAnsweringTag = 5;
constexpr char16_t ChannelPrefix[] = u"- ";

// The rows' labels by tag (index tag - 1): samples standing for the
// maker's own names of its services.
constexpr const char16_t* ChannelLabels[] = {
    u"نمونه: درگاه رسمی",
    u"نمونه: تلفن پاسخگویی",
    u"نمونه: نسخه وب سامانه پاسخگویی",
    u"نمونه: نسخه اندروید سامانه پاسخگویی",
    u"نمونه: پاسخگویی پیامکی (فقط احکام)",
    u"نمونه: کانال پیام رسان ۱",
    u"نمونه: کانال پیام رسان ۲",
    u"نمونه: کانال پیام رسان ۳",
    u"نمونه: کانال پیام رسان ۴",
    u"نمونه: کانال پیام رسان ۵",
    u"نمونه: کانال پیام رسان ۶",
    u"نمونه: کانال پیام رسان ۷",
    u"نمونه: انجمن گفتگوی دینی",
    u"نمونه: پایگاه گفتگوی قرآنی",
};
static_assert(std::size(ChannelLabels) == size_t(LastChannelTag));

void ShowAreaName(TLabel& area, const std::u16string& name) {
  area.SetCaption(name);
  area.setToolTip(ToQString(name));
}

TLabel* MakeClickArea(QWidget* parent, const std::u16string& hint, int32_t left) {
  auto* area = new TLabel(parent);
  area->setGeometry(left, 510, 170, 52);
  area->SetTransparent(true);
  area->setCursor(Qt::PointingHandCursor);
  // The area says what it opens, as a link does: a background without
  // the pages' names would leave an empty strip found only by hovering.
  area->setAlignment(Qt::AlignCenter);
  QFont font = area->font();
  font.setUnderline(true);
  font.setBold(true);
  area->setFont(font);
  area->SetFontColor(clNavy);
  ShowAreaName(*area, hint);
  return area;
}

std::u16string RowPrefix(int32_t tag) {
  if (tag > LastAnsweringTag) return ChannelPrefix;
  return std::u16string(1, char16_t(u'0' + tag)) + u"- ";
}

}  // namespace uabout

void TfMain::BuildAboutAreas() {
  AboutMarkazBorder = uabout::MakeClickArea(this, u"درباره سازنده", 8);
  AboutProgramBorder = uabout::MakeClickArea(this, u"درباره برنامه", 186);
  AboutSazmanBorder = uabout::MakeClickArea(this, u"درباره سازمان", 364);
  AboutMarkazBorder->OnClick = ReportingErrors([this] { AboutMarkazBorderClick(); });
  AboutProgramBorder->OnClick = ReportingErrors([this] { AboutProgramBorderClick(); });
  AboutSazmanBorder->OnClick = ReportingErrors([this] { AboutSazmanBorderClick(); });
}

void TfMain::SetAbout() {
  const std::pair<int32_t, TLabel*> areas[] = {
      {26, AboutMarkazBorder}, {27, AboutProgramBorder}, {28, AboutSazmanBorder}};
  for (const auto& [id, area] : areas) {
    const TDesignRow* row = DesignRow(id);
    if (row == nullptr) continue;
    PlaceByRow(*area, *row);
    uabout::ShowAreaName(*area, row->FontName);
    area->setVisible(row->FontSize == VisibleFontSize);
  }
}

void TfMain::AboutSazmanBorderClick() { ShowAboutPage(u"Files\\Sazman.rtf", false); }
void TfMain::AboutProgramBorderClick() { ShowAboutPage(u"Files\\About.rtf", false); }
void TfMain::AboutMarkazBorderClick() { ShowAboutPage(u"Files\\Markaz.rtf", true); }

void TfMain::ShowAboutPage(std::u16string_view file, bool withChannels) {
  if (!FView) return;
  TRichView& view = *FView->ViewRichView;
  view.Clear();
  const std::string path = DM.ProgramFile(file);
  if (FileSystem().FileExists(path)) view.LoadRTF(path);
  if (withChannels) AddChannelList(view);
  view.Format();
  view.ScrollTo(0);
  // An event shown before left its caption on the window.
  FView->SetCaption(ProductTitle);
  FDialogs.ShowModalForm(*FView);
}

void TfMain::AddChannelList(TRichView& view) {
  using namespace section_style;
  const auto heading = [&view](std::u16string_view text) {
    view.AddNLWTag(u"", NormalText, RightParagraph, 0);
    view.AddBreak();
    view.AddNLWTag(text, Heading, RightParagraph, 0);
    view.AddNLWTag(u"", NormalText, RightParagraph, 0);
  };
  heading(uabout::AnsweringHeading);
  for (int32_t tag = FirstChannelTag; tag <= LastChannelTag; ++tag) {
    if (tag == uabout::LastAnsweringTag + 1) heading(uabout::ChannelsHeading);
    view.AddNLWTag(uabout::RowPrefix(tag), NormalText, RightParagraph, 0);
    view.AddNLWTag(uabout::ChannelLabels[tag - 1], NormalText, ContinueParagraph, 0);
    view.AddNLWTag(uabout::ChannelGap, NormalText, ContinueParagraph, 0);
    view.AddNLWTag(WithoutScheme(Links.Channel(tag)), Jump1, ContinueParagraph, tag);
  }
}
