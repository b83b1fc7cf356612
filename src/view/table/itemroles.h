#pragma once
// Item data roles of the tables' items and delegates, above Qt's own.

enum VekItemRole {
    SortGroupRole = 800,   // int; 7777 when a constructor without group sets it
    SortKindRole = 801,    // int, vekBaseListWidgetItem::SortKind
    ActionDataRole = 802,  // text passed on by the history delegate's clicks
    SortText4Role = 803,   // the sort text of the kind 4
    ImgItemDataRole = 804, // a D_vekImgItem_Data
    SortText5Role = 805,   // the sort text of the kind 5
};
