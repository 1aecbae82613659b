-- Run by ardour7-lua on a JACK server: the LV2's parameters as Ardour's controls hold
-- them. "make" makes a session with a MIDI track and the plugin (with a preset), sets
-- parameters through their controls, automates one, plays from the start, prints every
-- control and saves the session; "reopen" loads that session, prints every control,
-- plays it again and prints them once more. From the environment:
--   PELMORA_SESSION_DIR    the session's folder
--   PELMORA_PHASE          make or reopen
--   PELMORA_PLUGIN_ID      the plugin's URI
--   PELMORA_PRESET         the preset to load (make)
--   PELMORA_SET            "Voice 1 velocity=90;Voice 3 lock=20": values set through the controls (make)
--   PELMORA_AUTOMATE       "Voice 2 mute:96000=1:168000=0": a control's automation points
--                          (sample=value, after a 0 at sample 0), played (make)
--   PELMORA_RECORDER_PORT  the recorder's input port
--   PELMORA_ROLL_SECONDS   how long to play
-- Prints "ardour: ..." lines that the test reads; any fault ends with "ardour: FAIL".

io.stdout:setvbuf ("line")

local function fail (what, session)
	print ("ardour: FAIL " .. what)
	if session ~= false then close_session () end
	error ("stopped", 0)
end

local env = os.getenv
local dir, phase = env ("PELMORA_SESSION_DIR"), env ("PELMORA_PHASE")
local seconds = tonumber (env ("PELMORA_ROLL_SECONDS"))

if not AudioEngine:set_backend ("JACK", "", "") then fail ("no JACK backend", false) end

local track
if phase == "reopen" then
	if not load_session (dir, "pelmora-params") then fail ("cannot load the session in " .. dir, false) end
	track = Session:route_by_name ("Pelmora")
	if track:isnil () or track:nth_plugin (0):isnil () then fail ("the saved session has no track with the plugin") end
else
	if not create_session (dir, "pelmora-params", 48000) then fail ("cannot make a session in " .. dir, false) end
	local midi = ARDOUR.DataType ("midi")
	local tracks = Session:new_midi_track (ARDOUR.ChanCount (midi, 1), ARDOUR.ChanCount (midi, 1), true,
		ARDOUR.PluginInfo (), nil, nil, 1, "Pelmora", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
	if tracks:size () ~= 1 then fail ("no MIDI track") end
	track = tracks:front ()
	local plugin = ARDOUR.LuaAPI.new_plugin (Session, env ("PELMORA_PLUGIN_ID"), ARDOUR.PluginType.LV2, env ("PELMORA_PRESET"))
	if plugin:isnil () then fail ("no LV2 plugin " .. env ("PELMORA_PLUGIN_ID")) end
	if track:add_processor_by_index (plugin, 0, nil, true) ~= 0 then fail ("the track takes no plugin") end
	local p = plugin:to_insert ():plugin (0):last_preset ()
	if not p.valid or p.label ~= env ("PELMORA_PRESET") then fail ("the preset was not loaded") end
end

-- The plugin's controls (its ports) by name.
local proc = track:nth_plugin (0)
local automatable = proc:to_automatable ()
local controls = {}
for p in automatable:all_automatable_params ():iter () do
	local c = automatable:automation_control (p, false)
	if not c:isnil () and p:type () == ARDOUR.AutomationType.PluginAutomation then
		controls[c:name ()] = c
	end
end

local function show (when)
	local names = {}
	for name in pairs (controls) do names[#names + 1] = name end
	table.sort (names)
	for _, name in ipairs (names) do
		local c = controls[name]
		local d = c:desc ()
		print (string.format ("ardour: control %s|%s|%.6g|%.6g|%.6g|%.6g|%s|%s|%d", when, name, c:get_value (),
			d.lower, d.upper, d.normal, tostring (d.toggled), tostring (d.integer_step), c:alist ():interpolation ()))
	end
end

sleep (1) -- Ardour names its new ports a moment after it makes them
local out = track:output ()
out:disconnect_all (nil)
if out:connect (out:nth (0), env ("PELMORA_RECORDER_PORT"), nil) ~= 0 then fail ("cannot connect to the recorder") end

if phase ~= "reopen" then
	for name, value in string.gmatch (env ("PELMORA_SET") or "", "([^=;]+)=([^;]+)") do
		if controls[name] == nil then fail ("no control " .. name) end
		controls[name]:set_value (tonumber (value), PBD.GroupControlDisposition.NoGroup)
	end

	local automate = env ("PELMORA_AUTOMATE") or ""
	local name = string.match (automate, "^([^:]+)")
	if name then
		local c = controls[name]
		if c == nil then fail ("no control " .. name) end
		local list = c:alist ()
		list:add (Temporal.timepos_t (0), 0, false, false)
		for sample, value in string.gmatch (automate, ":(%d+)=([%d.]+)") do
			list:add (Temporal.timepos_t (tonumber (sample)), tonumber (value), false, false)
		end
		c:set_automation_state (ARDOUR.AutoState.Play)
	end

	local tm = Temporal.TempoMap.fetch_writable ()
	tm:set_tempo (Temporal.Tempo (120, 120, 4), Temporal.timepos_t (0))
	Temporal.TempoMap.update (tm)
end

sleep (0.5) -- the values reach the plugin in its next cycles
show (phase)

Session:request_locate (0, false, ARDOUR.LocateTransportDisposition.MustStop, ARDOUR.TransportRequestSource.TRS_UI)
sleep (0.5)
Session:request_roll (ARDOUR.TransportRequestSource.TRS_UI)
sleep (seconds)
Session:request_stop (false, false, ARDOUR.TransportRequestSource.TRS_UI)
sleep (0.5)
print ("ardour: stopped at sample " .. Session:transport_sample ())

if phase ~= "reopen" then
	Session:save_state ("", false, false, false, false, false)
	print ("ardour: saved")
end
print ("ardour: done")
close_session ()
