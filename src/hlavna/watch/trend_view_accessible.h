// TrendView as assistive technology meets it: a chart named "Trend" whose value tells the
// span and each drawn row with its latest value.
#pragma once

// Registers TrendView's accessibility factory; calls after the first do nothing.
void InstallTrendViewAccessibility();
