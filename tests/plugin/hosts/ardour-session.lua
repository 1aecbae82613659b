-- Run by ardour7-lua on a JACK server: makes a session, a MIDI track with the plugin,
-- connects the track's MIDI out to the recorder, sets the tempo map and plays from the
-- session's start, then stops. Everything comes from the environment:
--   PELMORA_SESSION_DIR    the session's folder (made here)
--   PELMORA_PLUGIN_TYPE    LV2 or VST3
--   PELMORA_PLUGIN_ID      the plugin's URI (LV2) or name (VST3)
--   PELMORA_PRESET         a preset to load, or empty
--   PELMORA_RECORDER_PORT  the recorder's input port
--   PELMORA_BPM            the tempo from the start
--   PELMORA_CHANGE         "BEAT:BPM", a tempo change, or empty
--   PELMORA_ROLL_SECONDS   how long to play
--   PELMORA_DEACTIVATE     "AT:FOR", seconds: deactivate the plugin AT seconds into the
--                          roll and activate it again FOR seconds later, or empty
--   PELMORA_PHASE          empty: make the session and play it; "make": make it, save it
--                          and end; "play-saved": load the saved session and play it
-- Prints "ardour: ..." lines that the test reads; any fault ends with "ardour: FAIL".

io.stdout:setvbuf ("line") -- the test reads what it said, also when it has to end it

-- Ends the script (quit () would let it go on).
local function fail (what, session)
	print ("ardour: FAIL " .. what)
	if session ~= false then close_session () end
	error ("stopped", 0)
end

local env = os.getenv
local dir, kind, id = env ("PELMORA_SESSION_DIR"), env ("PELMORA_PLUGIN_TYPE"), env ("PELMORA_PLUGIN_ID")
local preset, port = env ("PELMORA_PRESET") or "", env ("PELMORA_RECORDER_PORT")
local bpm, change = tonumber (env ("PELMORA_BPM")), env ("PELMORA_CHANGE") or ""
local seconds = tonumber (env ("PELMORA_ROLL_SECONDS"))

if not AudioEngine:set_backend ("JACK", "", "") then fail ("no JACK backend", false) end

local track
if env ("PELMORA_PHASE") == "play-saved" then
	-- The session that "make" saved, maybe with the plugin's state changed in its file.
	if not load_session (dir, "pelmora-host-test") then fail ("cannot load the session in " .. dir, false) end
	track = Session:route_by_name ("Pelmora")
	if track:isnil () or track:nth_plugin (0):isnil () then fail ("the saved session has no track with the plugin") end
	print ("ardour: plugin " .. track:nth_plugin (0):to_insert ():plugin (0):name () .. " (" .. kind .. ", saved)")
else
	if not create_session (dir, "pelmora-host-test", 48000) then fail ("cannot make a session in " .. dir, false) end

	local midi = ARDOUR.DataType ("midi")
	local tracks = Session:new_midi_track (ARDOUR.ChanCount (midi, 1), ARDOUR.ChanCount (midi, 1), true,
		ARDOUR.PluginInfo (), nil, nil, 1, "Pelmora", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
	if tracks:size () ~= 1 then fail ("no MIDI track") end
	track = tracks:front ()

	local ptype = kind == "VST3" and ARDOUR.PluginType.VST3 or ARDOUR.PluginType.LV2
	local plugin = ARDOUR.LuaAPI.new_plugin (Session, id, ptype, preset)
	if plugin:isnil () then fail ("no " .. kind .. " plugin " .. id) end
	if track:add_processor_by_index (plugin, 0, nil, true) ~= 0 then fail ("the track takes no plugin") end
	local insert = plugin:to_insert ()
	print ("ardour: plugin " .. insert:plugin (0):name () .. " (" .. kind .. ")")
	if preset ~= "" then
		local p = insert:plugin (0):last_preset ()
		if not p.valid or p.label ~= preset then fail ("the preset " .. preset .. " was not loaded") end
		print ("ardour: preset " .. p.label)
	end

	if env ("PELMORA_PHASE") == "make" then
		Session:save_state ("", false, false, false, false, false)
		print ("ardour: saved")
		print ("ardour: done")
		close_session ()
		return
	end
end

-- Ardour's own threads give its new ports their names and metadata a moment after
-- they are made; a request of this thread on its JACK client at the same time now and
-- then reaches the server garbled, and the server drops the client. Letting them
-- finish first makes that rare (the test runs again with a new server when it happens).
sleep (1)
local out = track:output ()
out:disconnect_all (nil)
if out:connect (out:nth (0), port, nil) ~= 0 then fail ("cannot connect to " .. port) end

local tm = Temporal.TempoMap.fetch_writable ()
tm:set_tempo (Temporal.Tempo (bpm, bpm, 4), Temporal.timepos_t (0))
local cbeat, cbpm = string.match (change, "([%d.]+):([%d.]+)")
if cbeat then
	tm:set_tempo (Temporal.Tempo (tonumber (cbpm), tonumber (cbpm), 4),
		Temporal.timepos_t.from_ticks (math.floor (tonumber (cbeat) * Temporal.ticks_per_beat + 0.5)))
end
Temporal.TempoMap.update (tm)

Session:request_locate (0, false, ARDOUR.LocateTransportDisposition.MustStop, ARDOUR.TransportRequestSource.TRS_UI)
sleep (0.5)
Session:request_roll (ARDOUR.TransportRequestSource.TRS_UI)
local off_at, off_for = string.match (env ("PELMORA_DEACTIVATE") or "", "([%d.]+):([%d.]+)")
if off_at then
	local insert = track:nth_plugin (0):to_insert ()
	sleep (tonumber (off_at))
	insert:deactivate ()
	print ("ardour: deactivated at sample " .. Session:transport_sample ())
	sleep (tonumber (off_for))
	insert:activate ()
	print ("ardour: activated at sample " .. Session:transport_sample ())
	sleep (seconds - tonumber (off_at) - tonumber (off_for))
else
	sleep (seconds)
end
print ("ardour: rolled to sample " .. Session:transport_sample ())
Session:request_stop (false, false, ARDOUR.TransportRequestSource.TRS_UI)
sleep (0.5)
print ("ardour: stopped at sample " .. Session:transport_sample ())
print ("ardour: done")
close_session ()
