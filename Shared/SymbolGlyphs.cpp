#include "SymbolGlyphs.h"

#include <QHash>

namespace {

struct SymbolGlyph
{
    const char *symbol;
    char32_t glyph;
};

// Symbol name -> Material Icons codepoint.
const SymbolGlyph kSymbols[] = {
    {"square.grid.2x2", 0xe9b0},                            // grid_view
    {"square.grid.2x2.fill", 0xe9b0},                       // grid_view
    {"questionmark.circle.fill", 0xe887},                   // help
    {"arrow.up.circle.fill", 0xe5d8},                       // arrow_upward
    {"arrow.up", 0xe5d8},                                   // arrow_upward
    {"ant", 0xe868},                                        // bug_report
    {"thermometer.sun", 0xe430},                            // wb_sunny
    {"info.circle.fill", 0xe88e},                           // info
    {"exclamationmark.circle.fill", 0xe000},                // error
    {"bolt.fill", 0xe3e7},                                  // flash_on
    {"shield.fill", 0xe9e0},                                // shield
    {"book.closed", 0xe865},                                // book
    {"bubble.left.and.bubble.right.fill", 0xe0bf},          // forum
    {"arrow.right", 0xe5c8},                                // arrow_forward
    {"waveform.path.ecg", 0xe922},                          // timeline
    {"heart.text.square", 0xe87d},                          // favorite
    {"xmark.bin", 0xe92b},                                  // delete_forever
    {"plus.circle", 0xe147},                                // add_circle
    {"square.split.bottomrightquarter", 0xe66b},            // space_dashboard
    {"camera.macro", 0xe545},                               // local_florist
    {"scalemass", 0xeb5f},                                  // scale
    {"checklist", 0xe6b1},                                  // checklist
    {"checkmark.seal", 0xef76},                             // verified
    {"checkmark.seal.fill", 0xef76},                        // verified
    {"gearshape", 0xe8b8},                                  // settings
    {"leaf", 0xea35},                                       // eco
    {"leaf.fill", 0xea35},                                  // eco
    {"clock.arrow.circlepath", 0xe889},                     // history
    {"exclamationmark.triangle.fill", 0xe002},              // warning
    {"arrow.triangle.2.circlepath", 0xe627},                // sync
    {"checkmark.circle.fill", 0xe86c},                      // check_circle
    {"scalemass.fill", 0xeb5f},                             // scale
    {"thermometer.medium", 0xf076},                         // thermostat
    {"arrow.right.circle", 0xeaaa},                         // arrow_circle_right
    {"exclamationmark.triangle", 0xf083},                   // warning_amber (an outline triangle)
    {"line.3.horizontal.decrease.circle", 0xe152},          // filter_list
    {"sparkles", 0xe65f},                                   // auto_awesome
    {"arrow.down.circle.fill", 0xf181},                     // arrow_circle_down
    {"info.circle", 0xe88e},                                // info
    {"barcode.viewfinder", 0xf206},                         // qr_code_scanner
    {"building.2", 0xe7ee},                                 // domain
    {"wind", 0xefd8},                                       // air
    {"shippingbox", 0xe1a1},                                // inventory_2
    {"archivebox", 0xe149},                                 // archive
    {"drop", 0xe798},                                       // water_drop
    {"trash", 0xe872},                                      // delete
    {"exclamationmark.shield", 0xf014},                     // gpp_maybe
    {"shield", 0xe9e0},                                     // shield
    {"checkmark.shield", 0xe8e8},                           // verified_user
    {"checkmark.shield.fill", 0xe8e8},                      // verified_user
    {"exclamationmark.shield.fill", 0xf014},                // gpp_maybe
    {"eye.slash", 0xe8f5},                                  // visibility_off
    {"eye.slash.fill", 0xe8f5},                             // visibility_off
    {"doc.richtext", 0xe415},                               // picture_as_pdf
    {"tablecells", 0xe265},                                 // table_chart
    {"square.and.arrow.down", 0xf090},                      // download
    {"arrow.up.forward.app", 0xe89e},                       // open_in_new
    {"testtube.2", 0xea4b},                                 // science
    {"square.dashed", 0xe3c2},                              // crop_free
    {"chevron.right", 0xe5cc},                              // chevron_right
    {"chevron.left", 0xe5cb},                               // chevron_left
    {"xmark", 0xe5cd},                                      // close
    {"plus", 0xe145},                                       // add
    {"minus", 0xe15b},                                      // remove
    {"magnifyingglass", 0xe8b6},                            // search
    {"plus.magnifyingglass", 0xe8ff},                       // zoom_in
    {"minus.magnifyingglass", 0xe900},                      // zoom_out
    {"bell", 0xe7f4},                                       // notifications
    {"person.crop.circle", 0xe853},                         // account_circle
    {"lock", 0xe897},                                       // lock
    {"rectangle.portrait.and.arrow.right", 0xe9ba},         // logout
    {"ellipsis.circle", 0xe5d3},                            // more_horiz
    {"calendar", 0xe935},                                   // calendar_today
    {"map", 0xe55b},                                        // map
    {"doc.text", 0xe873},                                   // description
    {"folder", 0xe2c7},                                     // folder
    {"checkmark.shield", 0xe8e8},                           // verified_user
    {"umbrella", 0xf1ad},                                   // umbrella
    {"signature", 0xe746},                                  // draw
    {"circle.fill", 0xef4a},                                // circle
    {"paperclip", 0xe226},                                  // attach_file
    {"minus.circle.fill", 0xe15c},                          // remove_circle
    {"slider.horizontal.3", 0xe429},                        // tune
    {"calendar.badge.clock", 0xe742},                       // edit_calendar
    {"doc.richtext", 0xe873},                               // description
    {"arrow.up.doc", 0xe9fc},                               // upload_file
    {"square.and.arrow.down", 0xe171},                      // save_alt
    {"arrow.up.right.square", 0xe89e},                      // open_in_new
    {"folder.badge.plus", 0xe675},                          // drive_file_move
    {"doc", 0xe24d},                                        // insert_drive_file
    {"tablecells", 0xe265},                                 // table_chart
    {"tray.and.arrow.up", 0xe169},                          // unarchive
    {"person.2", 0xe7ef},                                   // group
    {"person", 0xe7fd},                                     // person
    {"megaphone", 0xe85a},                                  // announcement
    {"person.badge.plus", 0xe7fe},                          // person_add
    {"person.badge.minus", 0xe15d},                         // remove_circle_outline
    {"shield", 0xe32a},                                     // security
    {"envelope.badge.shield.half.filled", 0xe151},          // drafts
    {"link", 0xe157},                                       // link
    {"eye", 0xe8f4},                                        // visibility
    {"envelope", 0xe158},                                   // mail
    {"pencil", 0xe3c9},                                     // edit
    {"plus.square.dashed", 0xe146},                         // add_box
    {"rotate.left", 0xe419},                                // rotate_left
    {"rotate.right", 0xe41a},                               // rotate_right
    {"hand.draw", 0xe155},                                  // gesture
    {"arrow.up.and.down.and.arrow.left.and.right", 0xe89f}, // open_with
    {"arrow.up.left.and.arrow.down.right", 0xe5d0},         // fullscreen
    {"arrow.uturn.backward", 0xe166},                       // undo
    {"globe", 0xe894},                                      // language
    {"questionmark.circle", 0xe8fd},                        // help_outline
    {"tag", 0xe54e},                                        // local_offer
    {"camera", 0xe412},                                     // photo_camera
    {"xmark.circle.fill", 0xe5c9},                          // cancel
    {"checkmark", 0xe5ca},                                  // check
    {"camera.on.rectangle", 0xe04c},                        // videocam_off
    {"arrow.forward.circle.fill", 0xe5c8},                  // arrow_forward
    {"wifi.exclamationmark", 0xe648},                       // wifi_off
    {"arrow.up.left", 0xf1e1},                              // north_west
    {"plus.circle.fill", 0xe147},                           // add_circle
    {"minus.circle", 0xe15d},                               // remove_circle_outline
    {"list.bullet.clipboard", 0xe85d},                      // assignment
    {"drop.fill", 0xe798},                                  // water_drop
    {"arrow.up.right", 0xf1e1},                             // north_east
    {"arrow.down.right", 0xf1e4},                           // south_east
    {"clock.badge.exclamationmark", 0xe8b5},                // schedule
    {"square.stack.3d.up", 0xe53b},                         // layers
    {"leaf.arrow.circlepath", 0xe863},                      // autorenew
    {"arrow.triangle.merge", 0xe252},                       // merge_type
    {"arrow.triangle.branch", 0xe0b6},                      // call_split
    {"arrow.up.forward.circle", 0xe8e5},                    // trending_up
    {"xmark.circle", 0xe888},                               // highlight_off
    {"circle", 0xe836},                                     // radio_button_unchecked
    {"arrow.clockwise", 0xe5d5},                            // refresh
    {"globe.americas.fill", 0xe80b},                        // public (a solid globe)
    {"globe.americas", 0xe894},                             // language (an outline globe)
    {"camera.viewfinder", 0xe3b4},                          // center_focus_strong
    {"chevron.down", 0xe5cf},                               // expand_more
    {"mappin.and.ellipse", 0xe55f},                         // place
    {"mappin", 0xe0c8},                                     // location_on
    {"line.3.horizontal.decrease.circle", 0xe152},          // filter_list
    {"line.3.horizontal.decrease.circle.fill", 0xef4f},     // filter_alt
    {"arrow.uturn.backward.circle", 0xe8b3},                // restore
    {"map.slash", 0xef78},                                  // wrong_location
    {"arrow.triangle.turn.up.right.circle.fill", 0xe52e},   // directions
    {"gearshape.fill", 0xe8b8},                             // settings
    {"tag.fill", 0xe54e},                                   // local_offer
    {"tag.slash", 0xe9b6},                                  // label_off
    {"tag.badge.plus", 0xe609},                             // new_label
    {"list.clipboard.fill", 0xe85d},                        // assignment
    {"square.and.pencil", 0xe745},                          // edit_note
    {"checkmark.circle", 0xe86c},                           // check_circle
    {"checklist.checked", 0xf0c5},                          // fact_check
    {"clock.fill", 0xe8b5},                                 // schedule
    {"cross.case", 0xf109},                                 // medical_services
    {"list.bullet.clipboard.fill", 0xe85d},                 // assignment
    {"list.clipboard", 0xe14f},                             // content_paste
    {"person.2.badge.key", 0xef3d},                         // admin_panel_settings
    {"delete.left", 0xe14a},                                // backspace
    {"lock.fill", 0xe897},                                  // lock
    {"person.crop.circle.badge.checkmark", 0xe174},         // how_to_reg
    {"person.fill.checkmark", 0xe174},                      // how_to_reg
    {"person.crop.circle.badge.xmark", 0xe510},             // person_off
    {"person.badge.plus", 0xe7fe},                          // person_add
    {"slider.horizontal.3", 0xe429},                        // tune
    {"key", 0xe73c},                                        // key
    {"person.2.slash", 0xe747},                             // group_off
    {"person.2.fill", 0xe7ef},                              // group
    {"scalemass.fill", 0xeb5f},                             // scale
    {"shippingbox.fill", 0xe1a1},                           // inventory_2
    {"chevron.up", 0xe5ce},                                 // expand_less
    {"chevron.up.chevron.down", 0xe5d7},                    // unfold_more
    {"photo.on.rectangle", 0xe413},                         // photo_library
    {"camera.badge.ellipsis", 0xe439},                      // add_a_photo
    {"arrow.turn.up.right", 0xe154},                        // forward
    {"line.3.horizontal.decrease.circle", 0xe152},          // filter_list
    {"scissors", 0xe14e},                                   // content_cut
    {"sun.max", 0xe430},                                    // wb_sunny
    {"tag.slash", 0xe9b6},                                  // label_off
    {"photo", 0xe410},                                      // photo
    {"play.circle", 0xe039},                                // play_circle_outline
    {"tag.circle", 0xe892},                                 // label
    {"calendar.badge.clock", 0xe916},                       // date_range
    {"tray.full.fill", 0xe156},                             // inbox
    {"square.and.arrow.up", 0xe80d},                        // share
    {"doc.on.doc", 0xe14d},                                 // content_copy
    {"square.and.arrow.down", 0xe161},                      // save
    {"cart.badge.plus", 0xe854},                            // add_shopping_cart
    {"tag.circle.fill", 0xe54e},                            // local_offer
    {"bell.badge.fill", 0xe7f7},                            // notifications_active
    {"arrow.down.doc", 0xe2c4},                             // file_download
    {"megaphone.fill", 0xe85a},                             // announcement
    {"bell.slash", 0xe7f6},                                 // notifications_off
    {"envelope.open", 0xf18c},                              // mark_email_read
    {"envelope.badge", 0xf18a},                             // mark_email_unread
    {"laptopcomputer", 0xe31e},                             // laptop
    {"desktopcomputer", 0xe30c},                            // computer
    {"iphone", 0xe325},                                     // smartphone
    {"ipad", 0xe32f},                                       // tablet_mac
    {"viewfinder", 0xe3b5},                                 // center_focus_weak
    {"hand.tap", 0xe913},                                   // touch_app
    {"hand.tap.fill", 0xe913},                              // touch_app
    {"arrow.counterclockwise", 0xe042},                     // undo
    {"arkit", 0xe9fe},                                      // view_in_ar
    {"party.popper.fill", 0xea65},                          // celebration
    {"clock", 0xe8b5},                                      // schedule
    {"chart.bar", 0xe26b},                                  // bar_chart
    {"person.circle", 0xe853},                              // account_circle
};

const QHash<QString, char32_t> &table()
{
    static const QHash<QString, char32_t> map = [] {
        QHash<QString, char32_t> m;
        for (const SymbolGlyph &s : kSymbols)
            m.insert(QString::fromLatin1(s.symbol), s.glyph);
        return m;
    }();
    return map;
}
} // namespace

std::optional<char32_t> Symbols::codepoint(const QString &symbol)
{
    const auto it = table().constFind(symbol);
    if (it == table().constEnd())
        return std::nullopt;
    return *it;
}

QStringList Symbols::names()
{
    return table().keys();
}

bool Symbols::outlined(const QString &symbol)
{
    if (symbol.endsWith(QLatin1String(".fill")))
        return false;
    const auto filled = table().constFind(symbol + QLatin1String(".fill"));
    const auto plain = table().constFind(symbol);
    return filled != table().constEnd() && plain != table().constEnd() && *filled == *plain;
}
