// The Flight view's markup, the same in the main window, the popped-out panel and the monitor. The
// modules that find their parts of it when they load import this first.
const view = document.getElementById("view-flight");
if (view && !view.firstElementChild) {
  view.innerHTML = `
  <div class="card flight-card">
    <div id="aircraft-photo" class="aircraft-photo" hidden></div>
    <div class="flight-top">
      <span id="stage" class="stage-chip"><span class="m3-icon" aria-hidden="true">flight</span><span class="stage-text">No flight</span></span>
      <span id="aircraft-drawing" class="aircraft-drawing" hidden></span>
    </div>
    <div id="note-spot" class="note-spot">
      <button id="note-state" class="note-state" type="button" aria-controls="note-editor" aria-expanded="false">
        <span class="m3-icon" aria-hidden="true">chat_bubble</span><span class="note-state-text">Set a status…</span>
      </button>
      <form id="note-editor" class="note-editor" hidden>
        <label class="note-field">
          <span class="note-label">Your status</span>
          <input id="note-input" class="m3-field" type="text" placeholder="Set a status…" maxlength="200" autocomplete="off" spellcheck="true" aria-describedby="note-hint" />
        </label>
        <div class="note-who-row">
          <span id="note-who-label" class="note-who-label">Who can see it?</span>
          <div id="note-who" class="m3-segmented" aria-labelledby="note-who-label">
            <button class="m3-segment" type="button" value="everyone" aria-checked="true">Everyone</button>
            <button class="m3-segment" type="button" value="friends">Friends only</button>
          </div>
        </div>
        <div class="note-foot">
          <span id="note-hint" class="note-hint"></span>
          <span id="note-count" class="note-count">0/80</span>
          <button id="note-clear" class="m3-btn small text" type="button">Clear</button>
          <button id="note-cancel" class="m3-btn small text" type="button">Cancel</button>
          <button class="m3-btn small tonal" type="submit">Done</button>
        </div>
      </form>
    </div>
    <h1 class="callsign-row">
      <span id="callsign" class="callsign">Waiting for the sim</span>
      <button id="flight-edit" class="m3-icon-btn small" type="button" aria-label="Airline, flight number and callsign" data-tooltip="Airline, flight number and callsign" hidden>
        <span class="m3-icon" aria-hidden="true">edit</span>
      </button>
    </h1>
    <p id="aircraft" class="aircraft-line">Start your sim: it connects by itself</p>
    <div id="route" class="route">
      <span class="route-code route-from">—</span>
      <span class="route-line"><span id="route-fill" class="route-fill"></span></span>
      <span class="route-code route-to">—</span>
    </div>
    <p class="route-foot"><span id="route-left" class="route-left"></span><span id="route-note" class="route-note"></span></p>
  </div>
  <section id="descent-card" class="card descent-card" aria-label="Top of descent" hidden>
    <span class="m3-icon" aria-hidden="true">flight_land</span>
    <span class="descent-text"><span class="descent-title"></span><span class="descent-sub"></span></span>
  </section>
  <section id="paused-banner" class="card paused-banner" role="status" hidden>
    <span class="m3-icon" aria-hidden="true">pause_circle</span>
    <span class="paused-text">
      <span id="paused-title" class="paused-title">Sim paused</span>
      <span id="paused-sub" class="paused-sub">Your sim's pause key won't undo this: resume it here</span>
    </span>
    <button id="paused-resume" class="m3-btn small filled" type="button">Resume the sim</button>
  </section>
  <div id="flight-tiles" class="flight-tiles">
    <div id="aircraft-tile" class="flight-tile" hidden></div>
    <div id="status-tile" class="flight-tile" hidden></div>
  </div>
  <section id="get-started" class="card get-started" aria-labelledby="get-started-title" hidden>
    <header class="card-head">
      <h2 class="card-label" id="get-started-title">
        <span class="m3-icon" aria-hidden="true">rocket_launch</span>Get started
      </h2>
      <span id="get-started-count" class="get-started-count"></span>
      <button
        id="get-started-close"
        class="m3-icon-btn small"
        type="button"
        aria-label="Put Get started away"
        data-tooltip="Put away"
      >
        <span class="m3-icon" aria-hidden="true">close</span>
      </button>
    </header>
    <div class="get-started-row" data-step="sim">
      <span class="m3-icon get-started-tick" aria-hidden="true">radio_button_unchecked</span>
      <span class="get-started-text">
        <span class="get-started-name">Start your sim<span class="get-started-said"></span></span>
        <span class="get-started-line">It connects by itself, and your flights go in the logbook</span>
      </span>
    </div>
    <div class="get-started-row" data-step="account">
      <span class="m3-icon get-started-tick" aria-hidden="true">radio_button_unchecked</span>
      <span class="get-started-text">
        <span class="get-started-name">Sign in with Discord<span class="get-started-said"></span></span>
        <span class="get-started-line">Your plane on the live map, your flights on your profile</span>
      </span>
      <button class="m3-btn small tonal" type="button" data-do="account">Sign in</button>
    </div>
    <div class="get-started-row" data-step="simbrief">
      <span class="m3-icon get-started-tick" aria-hidden="true">radio_button_unchecked</span>
      <span class="get-started-text">
        <span class="get-started-name">Add your SimBrief Pilot ID<span class="get-started-said"></span></span>
        <span class="get-started-line">Your plan's route on the map, and its OFP here</span>
      </span>
      <button class="m3-btn small tonal" type="button" data-do="simbrief">Add</button>
    </div>
  </section>
  <section id="group-card" class="card group-card" hidden></section>
  <button id="show-more" class="m3-btn small text show-more" type="button" aria-controls="flight-rest" aria-expanded="false">
    <span data-text>Show more</span>
  </button>
  <div id="flight-rest" class="flight-rest" hidden>
    <div id="flight-tabs" class="m3-tabs flight-tabs" aria-label="The flight">
      <button id="tab-plan" class="m3-tab" value="plan" aria-controls="pane-plan" aria-selected="true"><span class="m3-tab-label">Flight plan</span></button>
      <button id="tab-stats" class="m3-tab" value="stats" aria-controls="pane-stats" aria-selected="false"><span class="m3-tab-label">Statistics</span></button>
      <button id="tab-shots" class="m3-tab" value="shots" aria-controls="pane-shots" aria-selected="false"><span class="m3-tab-label">Screenshots</span></button>
    </div>
    <div id="pane-plan" class="flight-pane" role="tabpanel" aria-labelledby="tab-plan">
      <div id="plan"></div>
      <div id="plan-extras" class="card plan-extras">
        <label class="switch-row">
          <span class="switch-text">
            <span class="switch-title">Sound at the top of descent</span>
            <span id="descent-switch-sub" class="switch-sub"></span>
          </span>
          <input id="descent-switch" type="checkbox" class="m3-switch" />
        </label>
        <label class="switch-row">
          <span class="switch-text"><span class="switch-title">Pause at the top of descent</span></span>
          <input id="descent-pause-flight" type="checkbox" class="m3-switch" />
        </label>
      </div>
    </div>
    <div id="pane-stats" class="flight-pane" role="tabpanel" aria-labelledby="tab-stats" hidden>
      <div id="readings" class="readings">
        <div class="reading"><span class="reading-label">Altitude</span><span class="reading-value" data-v="altitude">—</span><span class="reading-unit">ft</span></div>
        <div class="reading"><span class="reading-label">Ground speed</span><span class="reading-value" data-v="speed">—</span><span class="reading-unit">kt</span></div>
        <div class="reading"><span class="reading-label">Heading</span><span class="reading-value" data-v="heading">—</span><span class="reading-unit"></span></div>
        <div class="reading"><span class="reading-label">Vertical speed</span><span class="reading-value" data-v="vs">—</span><span class="reading-unit">fpm</span></div>
        <div class="reading"><span class="reading-label">Fuel</span><span class="reading-value" data-v="fuel">—</span><span class="reading-unit" data-unit="fuel">kg</span></div>
        <div class="reading"><span class="reading-label">Wind</span><span class="reading-value" data-v="wind">—</span><span class="reading-unit"></span></div>
      </div>
      <div id="flight-figures" class="flight-figures"></div>
      <div id="group-fair" class="card group-fair" hidden></div>
      <section id="profile-card" class="card stats-card" hidden>
        <h2 class="card-label"><span class="m3-icon" aria-hidden="true">elevation</span>Altitude</h2>
        <div id="profile" class="profile"></div>
      </section>
      <section id="landing-card" class="card stats-card" hidden>
        <header class="card-head">
          <h2 class="card-label"><span class="m3-icon" aria-hidden="true">flight_land</span>Landing</h2>
          <span id="landing-status" class="stats-status"></span>
        </header>
        <div id="landing" class="landing"></div>
      </section>
      <section id="vsplan-card" class="card stats-card" hidden>
        <h2 class="card-label"><span class="m3-icon" aria-hidden="true">compare_arrows</span>Planned and flown</h2>
        <div id="vsplan" class="vsplan"></div>
      </section>
      <section id="xp-card" class="card stats-card" hidden>
        <header class="card-head">
          <h2 class="card-label"><span class="m3-icon" aria-hidden="true">military_tech</span>XP earned</h2>
          <span id="xp-status" class="stats-status"></span>
        </header>
        <div id="xp" class="xp"></div>
      </section>
      <p id="stats-empty" class="stats-empty">Your flight's figures show here once you're flying</p>
    </div>
    <div id="pane-shots" class="flight-pane" role="tabpanel" aria-labelledby="tab-shots" hidden>
      <h2 id="shots-title" class="card-label">Screenshots of this flight</h2>
      <div id="flight-shots" class="flight-shots"></div>
      <p id="shots-empty" class="stats-empty">No screenshots of this flight yet</p>
      <button id="flight-add-shots" class="m3-btn small tonal" type="button"><span class="m3-icon" aria-hidden="true">add_photo_alternate</span>Add screenshots</button>
    </div>
  </div>
  <section class="card share-card" data-fold="share" aria-labelledby="share-title">
    <header class="card-head">
      <h2 id="share-title" class="card-label"><span class="m3-icon" aria-hidden="true">share</span>Share this flight</h2>
      <span id="share-status" class="share-status"></span>
      <button id="fold-share" class="m3-icon-btn small" type="button" data-fold-toggle aria-label="Fold away" aria-expanded="true">
        <span class="m3-icon fold-chevron" aria-hidden="true">expand_less</span>
      </button>
    </header>
    <div class="fold-body">
      <div class="code-box">
        <div id="code" class="code" aria-label="Linking code" hidden></div>
        <button id="reveal" class="m3-btn small tonal code-reveal" type="button" hidden><span class="m3-icon" aria-hidden="true">visibility</span>Reveal code</button>
        <span id="code-streaming" class="streamer-hidden code-streaming" hidden>Hidden for streaming</span>
        <span id="code-hint" class="code-hint">Getting a code…</span>
      </div>
      <div class="share-actions">
        <button id="copy" class="m3-btn small tonal" type="button"><span class="m3-icon" aria-hidden="true">content_copy</span>Copy link</button>
        <button id="open" class="m3-btn small tonal" type="button"><span class="m3-icon" aria-hidden="true">open_in_new</span>Open</button>
        <button id="renew" class="m3-btn small text" type="button"><span class="m3-icon" aria-hidden="true">autorenew</span>New code</button>
        <button id="hide-code" class="m3-btn small text" type="button" hidden><span class="m3-icon" aria-hidden="true">visibility_off</span>Hide the code</button>
      </div>
      <label id="share-row" class="switch-row">
        <span class="switch-text">
          <span class="switch-title">Sharing</span>
          <span id="sharing-sub" class="switch-sub">Connecting…</span>
        </span>
        <input id="sharing" type="checkbox" class="m3-switch" checked />
      </label>
    </div>
  </section>
  <footer id="flight-bar" class="flight-bar">
    <button id="flight-pause" class="m3-btn small tonal" type="button" data-tooltip="Stops your flight time; the sim carries on" hidden>
      <span class="m3-icon" aria-hidden="true">pause</span><span data-text>Pause the clock</span>
    </button>
    <button id="flight-action" class="m3-btn small filled" type="button">
      <span class="m3-icon" aria-hidden="true">play_arrow</span><span data-text>Start flight</span>
    </button>
  </footer>
`;
}
