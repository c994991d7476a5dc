// The command loop of the site analysis screen and the walk over the selected sites.
#pragma once

namespace vx {

struct Run;

/// What ended the command loop of a site.
enum class SiteExit { Next, Back, Finish };

/// Runs on the screen that showSite has built until the user leaves the site
/// (P, V or F).
SiteExit runCommandLoop(Run& run);

/// Visits the selected sites from the first one on, in a loop (P goes forward,
/// V back), until F or the last selected site is passed. Returns when the run is to
/// be finished.
void walkSites(Run& run);

}  // namespace vx
