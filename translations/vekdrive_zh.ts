<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>APPProgram</name>
    <message>
        <source>Server validation failed. Check that the local system time is consistent with the server!</source>
        <translation>服务器验证失败，请检查本地系统时间是否与服务器一致！</translation>
    </message>
    <message>
        <source>Login info invalid, please login in!</source>
        <translation>登录信息已失效，请重新登录！</translation>
    </message>
    <message>
        <source>The current IP or time period is limited</source>
        <translation>当前IP或时间段受限</translation>
    </message>
    <message>
        <source>please contact admin</source>
        <translation>请联系管理员</translation>
    </message>
    <message>
        <source>The settings shared with the server are unusable, so nothing is sent to the server: %1</source>
        <translation>与服务器共享的设置不可用，因此不会向服务器发送任何内容：%1</translation>
    </message>
    <message>
        <source>The drive is not available: another program uses port %1.</source>
        <translation>云盘不可用：端口 %1 已被其他程序占用。</translation>
    </message>
    <message>
        <source>The drive is not available: the bridge cannot listen on port %1: %2.</source>
        <translation>云盘不可用：无法在端口 %1 上监听：%2。</translation>
    </message>
    <message>
        <source>No account is logged in, and without a display the login page cannot show: log in once from a desktop session of this user, then start the client here again.</source>
        <translation>没有已登录的账号，且没有显示器时无法显示登录页面：请先在该用户的桌面会话中登录一次，然后在此处重新启动客户端。</translation>
    </message>
    <message>
        <source>The library %1 needs its password, which cannot be given without a display.</source>
        <translation>资料库 %1 需要密码，但没有显示器时无法输入。</translation>
    </message>
    <message>
        <source>the client runs without windows.</source>
        <translation>客户端在无窗口模式下运行。</translation>
    </message>
    <message>
        <source>another copy of the client is running, so this one ends.</source>
        <translation>客户端的另一个副本正在运行，因此本副本退出。</translation>
    </message>
    <message>
        <source>uninstall mode runs without windows.</source>
        <translation>卸载模式在无窗口模式下运行。</translation>
    </message>
    <message>
        <source>update mode runs without windows.</source>
        <translation>更新模式在无窗口模式下运行。</translation>
    </message>
    <message>
        <source>No display (neither DISPLAY nor WAYLAND_DISPLAY is set): %1</source>
        <translation>没有显示器（DISPLAY 和 WAYLAND_DISPLAY 均未设置）：%1</translation>
    </message>
    <message>
        <source>Without a display the deletion of the user data cannot be confirmed: it is kept in %1.</source>
        <translation>没有显示器时无法确认删除用户数据：数据保留在 %1。</translation>
    </message>
    <message>
        <source>The client cannot make or open %1, so the saved account cannot be read: see that this user can write there, then start the client again.</source>
        <translation>客户端无法创建或打开 %1，因此无法读取已保存的账号：请确保当前用户可以写入该位置，然后重新启动客户端。</translation>
    </message>
    <message>
        <source>the Wayland display %1 cannot be opened</source>
        <translation>无法打开 Wayland 显示 %1</translation>
    </message>
    <message>
        <source>the X display %1 cannot be opened</source>
        <translation>无法打开 X 显示 %1</translation>
    </message>
    <message>
        <source>no platform could open its display</source>
        <translation>没有平台能打开其显示</translation>
    </message>
    <message>
        <source>No display (%1): %2</source>
        <translation>没有显示器（%1）：%2</translation>
    </message>
    <message>
        <source> and </source>
        <translation>，</translation>
    </message>
</context>
<context>
    <name>AboutDialog</name>
    <message>
        <source>About</source>
        <translation>关于</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
</context>
<context>
    <name>BaseDialog</name>
    <message>
        <source>Title Name</source>
        <translation>标题</translation>
    </message>
</context>
<context>
    <name>BaseDialog2</name>
    <message>
        <source>Title Name</source>
        <translation>标题</translation>
    </message>
</context>
<context>
    <name>CNullWidget</name>
    <message>
        <source>The current content is empty.</source>
        <translation>当前内容为空。</translation>
    </message>
</context>
<context>
    <name>CWaitWidget</name>
    <message>
        <source>Waiting</source>
        <translation>请稍候</translation>
    </message>
</context>
<context>
    <name>CertsMgr</name>
    <message>
        <source>The certificate of %1 (MD5 fingerprint %2) is not trusted: without a display no one can confirm it.</source>
        <translation>%1 的证书（MD5 指纹 %2）不受信任：没有显示器时无人能够确认。</translation>
    </message>
</context>
<context>
    <name>ChunkPostReply</name>
    <message>
        <source>The answer is too long</source>
        <translation>应答过长</translation>
    </message>
    <message>
        <source>The answer&apos;s headers are too long</source>
        <translation>应答头过长</translation>
    </message>
    <message>
        <source>The answer is not HTTP</source>
        <translation>应答不是 HTTP</translation>
    </message>
    <message>
        <source>The answer&apos;s chunks are malformed</source>
        <translation>应答的分块格式有误</translation>
    </message>
</context>
<context>
    <name>CorvaneApiClient</name>
    <message>
        <source>The remote server refused to connect</source>
        <translation>远程服务器拒绝连接</translation>
    </message>
    <message>
        <source>The server has closed the connection</source>
        <translation>服务器已关闭连接</translation>
    </message>
    <message>
        <source>Invalid host name</source>
        <translation>无效的主机名</translation>
    </message>
    <message>
        <source>The connection to the remote server timed out</source>
        <translation>连接远程服务器超时</translation>
    </message>
    <message>
        <source>Connection canceled</source>
        <translation>连接已取消</translation>
    </message>
    <message>
        <source>Proxy error</source>
        <translation>代理错误</translation>
    </message>
    <message>
        <source>Content error</source>
        <translation>内容错误</translation>
    </message>
    <message>
        <source>Protocol error </source>
        <translation>协议错误 </translation>
    </message>
    <message>
        <source>Network connection error</source>
        <translation>网络连接错误</translation>
    </message>
</context>
<context>
    <name>CorvaneTrayIcon</name>
    <message>
        <source>Login</source>
        <translation>登录</translation>
    </message>
    <message>
        <source>Logout</source>
        <translation>退出登录</translation>
    </message>
    <message>
        <source>Open VekDrive</source>
        <translation>打开云盘</translation>
    </message>
    <message>
        <source>Open Log Folder</source>
        <translation>打开日志文件夹</translation>
    </message>
    <message>
        <source>Setting</source>
        <translation>设置</translation>
    </message>
    <message>
        <source>&amp;About</source>
        <translation>关于(&amp;A)</translation>
    </message>
    <message>
        <source>&amp;Quit</source>
        <translation>退出(&amp;Q)</translation>
    </message>
</context>
<context>
    <name>DownLoadTask</name>
    <message>
        <source> download</source>
        <translation> 下载</translation>
    </message>
    <message>
        <source>Transmit a message</source>
        <translation>传输消息</translation>
    </message>
    <message>
        <source> started</source>
        <translation>已开始</translation>
    </message>
    <message>
        <source> paused</source>
        <translation>已暂停</translation>
    </message>
    <message>
        <source> successful</source>
        <translation>成功</translation>
    </message>
    <message>
        <source> failed</source>
        <translation>失败</translation>
    </message>
    <message>
        <source>File write failed</source>
        <translation>文件写入失败</translation>
    </message>
    <message>
        <source>File not found</source>
        <translation>文件未找到</translation>
    </message>
    <message>
        <source>Not have permission to download</source>
        <translation>没有下载权限</translation>
    </message>
    <message>
        <source>Need authorize again.</source>
        <translation>需要重新授权。</translation>
    </message>
    <message>
        <source>Your security level is not sufficient to download.</source>
        <translation>您的密级不足以下载该文件。</translation>
    </message>
</context>
<context>
    <name>FileChunkRequest</name>
    <message>
        <source>The server answered the chunk with status %1.</source>
        <translation>服务器以状态码 %1 应答该分块。</translation>
    </message>
    <message>
        <source>The server answered the chunk with status %1, which confirms nothing.</source>
        <translation>服务器以状态码 %1 应答该分块，未确认任何内容。</translation>
    </message>
    <message>
        <source>The server&apos;s answer to the chunk is empty.</source>
        <translation>服务器对该分块的应答为空。</translation>
    </message>
    <message>
        <source>The server&apos;s answer gives the stored file a size no file has: %1</source>
        <translation>服务器的应答给出的已存文件大小不可能存在：%1</translation>
    </message>
    <message>
        <source>The server&apos;s answer to the chunk is not one it gives.</source>
        <translation>服务器对该分块的应答无法识别。</translation>
    </message>
    <message>
        <source>The server&apos;s answer to the chunk names no stored file.</source>
        <translation>服务器对分块的应答未指明已保存的文件。</translation>
    </message>
</context>
<context>
    <name>FileHashThread</name>
    <message>
        <source>File open error.</source>
        <translation>文件打开错误。</translation>
    </message>
    <message>
        <source>File read error.</source>
        <translation>文件读取错误。</translation>
    </message>
</context>
<context>
    <name>FileLoading</name>
    <message>
        <source>Loading File</source>
        <translation>正在加载文件</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
</context>
<context>
    <name>FolderMgr</name>
    <message>
        <source>Copy file failed! Quota over!</source>
        <translation>复制文件失败！空间配额已满！</translation>
    </message>
    <message>
        <source>Copy file failed! Please try again later!</source>
        <translation>复制文件失败！请稍后重试！</translation>
    </message>
    <message>
        <source>Move file failed! Quota over!</source>
        <translation>移动文件失败！空间配额已满！</translation>
    </message>
    <message>
        <source>Move file failed! Please try again later!</source>
        <translation>移动文件失败！请稍后重试！</translation>
    </message>
    <message>
        <source>Folder does not exist</source>
        <translation>文件夹不存在</translation>
    </message>
    <message>
        <source>No access</source>
        <translation>无访问权限</translation>
    </message>
    <message>
        <source>The request failed</source>
        <translation>请求失败</translation>
    </message>
</context>
<context>
    <name>GetMsgListRequest</name>
    <message>
        <source>posted a new discussion in</source>
        <translation>发表了新讨论于</translation>
    </message>
    <message>
        <source>replied the group discussion.</source>
        <translation>回复了群组讨论。</translation>
    </message>
    <message>
        <source>You have received a new message from</source>
        <translation>您收到了一条新消息，来自</translation>
    </message>
    <message>
        <source>has shared a repository to you</source>
        <translation>向您共享了一个资料库</translation>
    </message>
    <message>
        <source>has shared a file named</source>
        <translation>向您共享了文件</translation>
    </message>
    <message>
        <source>to you.</source>
        <translation>。</translation>
    </message>
</context>
<context>
    <name>GetShareLinkRequest</name>
    <message>
        <source>Unset</source>
        <translation>未设置</translation>
    </message>
    <message>
        <source>No Limit</source>
        <translation>不限</translation>
    </message>
</context>
<context>
    <name>LoginPage</name>
    <message>
        <source>Add</source>
        <translation>添加账户</translation>
    </message>
    <message>
        <source>Send to</source>
        <translation>发送至</translation>
    </message>
    <message>
        <source>Send</source>
        <translation>发送</translation>
    </message>
    <message>
        <source>Login</source>
        <translation>登录</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Server List</source>
        <translation>服务器列表</translation>
    </message>
    <message>
        <source>Server</source>
        <translation>服务器</translation>
    </message>
    <message>
        <source>Account</source>
        <translation>账户</translation>
    </message>
    <message>
        <source>Passwd</source>
        <translation>密码</translation>
    </message>
    <message>
        <source>Computer</source>
        <translation>计算机</translation>
    </message>
    <message>
        <source>Code</source>
        <translation>验证码</translation>
    </message>
    <message>
        <source>Server URL is required</source>
        <translation>请输入服务器地址</translation>
    </message>
    <message>
        <source>Invalid server URL</source>
        <translation>无效的服务器地址</translation>
    </message>
    <message>
        <source>Start with http:// or https://</source>
        <translation>须以 http:// 或 https:// 开头</translation>
    </message>
    <message>
        <source>Account is required</source>
        <translation>请输入账户</translation>
    </message>
    <message>
        <source>Password is required</source>
        <translation>请输入密码</translation>
    </message>
    <message>
        <source>Logging...</source>
        <translation>正在登录...</translation>
    </message>
    <message>
        <source>Failed to save current account</source>
        <translation>保存当前账户失败</translation>
    </message>
    <message>
        <source>Network failure</source>
        <translation>网络故障</translation>
    </message>
    <message>
        <source>please contact admin.</source>
        <translation>请联系管理员。</translation>
    </message>
    <message>
        <source>Incorrect email or password.</source>
        <translation>账户或密码错误。</translation>
    </message>
    <message>
        <source>The current IP or time period is limited</source>
        <translation>当前IP或时间段受限</translation>
    </message>
    <message>
        <source>Too frequent request, please wait for 60 seconds</source>
        <translation>请求过于频繁，请等待60秒</translation>
    </message>
    <message>
        <source>Phone number is NOT configured</source>
        <translation>未配置手机号码</translation>
    </message>
    <message>
        <source>Account is locked</source>
        <translation>账户已锁定</translation>
    </message>
    <message>
        <source>To many attempts, try later.</source>
        <translation>尝试次数过多，请稍后再试。</translation>
    </message>
    <message>
        <source>Invalid verification code.</source>
        <translation>验证码无效。</translation>
    </message>
    <message>
        <source>No phone number is associated to the account</source>
        <translation>该账户未关联手机号码</translation>
    </message>
    <message>
        <source>Please change your password.</source>
        <translation>请修改您的密码。</translation>
    </message>
    <message>
        <source>Your account is locked</source>
        <translation>您的账户已被锁定</translation>
    </message>
    <message>
        <source>Your IP address or access time is restricted</source>
        <translation>您的IP地址或访问时间受限</translation>
    </message>
    <message>
        <source>Internal Server Error.</source>
        <translation>服务器内部错误。</translation>
    </message>
    <message>
        <source>Failed to login.</source>
        <translation>登录失败。</translation>
    </message>
    <message>
        <source>Sending</source>
        <translation>发送中</translation>
    </message>
    <message>
        <source>Network connection failure</source>
        <translation>网络连接失败</translation>
    </message>
</context>
<context>
    <name>MsgBox</name>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
</context>
<context>
    <name>OrlendConfig</name>
    <message>
        <source>View Folder</source>
        <translation>查看文件夹</translation>
    </message>
    <message>
        <source>File Preview</source>
        <translation>文件预览</translation>
    </message>
    <message>
        <source>Download</source>
        <translation>下载</translation>
    </message>
    <message>
        <source>New File</source>
        <translation>新建文件</translation>
    </message>
    <message>
        <source>New Folder</source>
        <translation>新建文件夹</translation>
    </message>
    <message>
        <source>Delete File</source>
        <translation>删除文件</translation>
    </message>
    <message>
        <source>Delete Folder</source>
        <translation>删除文件夹</translation>
    </message>
    <message>
        <source>Copy</source>
        <translation>复制</translation>
    </message>
    <message>
        <source>Move</source>
        <translation>移动</translation>
    </message>
    <message>
        <source>Rename</source>
        <translation>重命名</translation>
    </message>
    <message>
        <source>Update</source>
        <translation>更新</translation>
    </message>
    <message>
        <source>New Repository</source>
        <translation>新建资料库</translation>
    </message>
    <message>
        <source>Del Repository</source>
        <translation>删除资料库</translation>
    </message>
    <message>
        <source>Share</source>
        <translation>共享</translation>
    </message>
    <message>
        <source>Share Link</source>
        <translation>共享链接</translation>
    </message>
    <message>
        <source>Mirror Restore</source>
        <translation>镜像还原</translation>
    </message>
    <message>
        <source>Data Recovery</source>
        <translation>数据恢复</translation>
    </message>
    <message>
        <source>Each line cannot begin with a space. Comments that begin with a # are ignored. The following configuration file:</source>
        <translation>每行不能以空格开头。以 # 开头的注释将被忽略。以下配置文件：</translation>
    </message>
    <message>
        <source>Ignore all *.log uploads in the sync directory</source>
        <translation>忽略同步目录中所有 *.log 文件的上传</translation>
    </message>
    <message>
        <source>Ignore synchronous uploads of all documents and directories in the &apos;Temp&apos; directory under the sync directory</source>
        <translation>忽略同步目录下 &apos;Temp&apos; 目录中所有文件和目录的同步上传</translation>
    </message>
    <message>
        <source>Ignore synchronous uploads of all documents and directories in the &apos;A/B/&apos; directory under the sync directory</source>
        <translation>忽略同步目录下 &apos;A/B/&apos; 目录中所有文件和目录的同步上传</translation>
    </message>
    <message>
        <source>Ignore synchronous uploads of all dat files in the &apos;A/B/&apos;directory and all subdirectories below</source>
        <translation>忽略 &apos;A/B/&apos; 目录及其所有子目录中所有 dat 文件的同步上传</translation>
    </message>
    <message>
        <source>Do not ignore the upload of &apos;important.txt&apos; files in the sync directory</source>
        <translation>不忽略同步目录中 &apos;important.txt&apos; 文件的上传</translation>
    </message>
    <message>
        <source>Do not ignore the &apos;A/B/C/&apos; directory at all levels of the subdirectory named &apos;important.txt&apos; file</source>
        <translation>不忽略 &apos;A/B/C/&apos; 目录各级子目录中名为 &apos;important.txt&apos; 的文件</translation>
    </message>
    <message>
        <source>Do not ignore the file named &apos;readme.txt&apos; in the &apos;A/B/C/&apos; directory</source>
        <translation>不忽略 &apos;A/B/C/&apos; 目录中名为 &apos;readme.txt&apos; 的文件</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>My Repositories</source>
        <translation>我的资料库</translation>
    </message>
    <message>
        <source>Private Share</source>
        <translation>私人共享</translation>
    </message>
    <message>
        <source>Group Repositories</source>
        <translation>群组资料库</translation>
    </message>
    <message>
        <source>Department Repositories</source>
        <translation>部门资料库</translation>
    </message>
    <message>
        <source>Tovrin Drive</source>
        <translation>Tovrin 云盘</translation>
    </message>
    <message>
        <source>Network error: %1</source>
        <translation>网络错误：%1</translation>
    </message>
    <message>
        <source>SSL error</source>
        <translation>SSL 错误</translation>
    </message>
    <message>
        <source>Server error</source>
        <translation>服务器错误</translation>
    </message>
    <message>
        <source>&lt;Not Part of Certificate&gt;</source>
        <translation>&lt;不是证书的一部分&gt;</translation>
    </message>
    <message>
        <source>Created repository &quot;%1&quot;</source>
        <translation>创建了资料库“%1”</translation>
    </message>
    <message>
        <source>Deleted repository &quot;%1&quot;</source>
        <translation>删除了资料库“%1”</translation>
    </message>
    <message>
        <source> byte</source>
        <translation> 字节</translation>
    </message>
    <message>
        <source>Just now</source>
        <translation>刚刚</translation>
    </message>
    <message>
        <source>1 day ago</source>
        <translation>1 天前</translation>
    </message>
    <message>
        <source>%1 days ago</source>
        <translation>%1 天前</translation>
    </message>
    <message>
        <source>1 hour ago</source>
        <translation>1 小时前</translation>
    </message>
    <message>
        <source>%1 hours ago</source>
        <translation>%1 小时前</translation>
    </message>
    <message>
        <source>1 minute ago</source>
        <translation>1 分钟前</translation>
    </message>
    <message>
        <source>%1 minutes ago</source>
        <translation>%1 分钟前</translation>
    </message>
    <message>
        <source>Unknown File</source>
        <translation>未知文件</translation>
    </message>
    <message>
        <source>Text File</source>
        <translation>文本文件</translation>
    </message>
    <message>
        <source>Rar File</source>
        <translation>压缩文件</translation>
    </message>
    <message>
        <source>Audio File</source>
        <translation>音频文件</translation>
    </message>
    <message>
        <source>PDF File</source>
        <translation>PDF 文件</translation>
    </message>
    <message>
        <source>Microsoft Office</source>
        <translation>Microsoft Office</translation>
    </message>
    <message>
        <source>Video File</source>
        <translation>视频文件</translation>
    </message>
    <message>
        <source>Image File</source>
        <translation>图片文件</translation>
    </message>
    <message>
        <source>Executable File</source>
        <translation>可执行文件</translation>
    </message>
    <message>
        <source>Added or modified</source>
        <translation>添加或修改了</translation>
    </message>
    <message>
        <source>Added</source>
        <translation>添加了</translation>
    </message>
    <message>
        <source>Deleted</source>
        <translation>删除了</translation>
    </message>
    <message>
        <source>Removed</source>
        <translation>移除了</translation>
    </message>
    <message>
        <source>Modified</source>
        <translation>修改了</translation>
    </message>
    <message>
        <source>Renamed</source>
        <translation>重命名了</translation>
    </message>
    <message>
        <source>Moved</source>
        <translation>移动了</translation>
    </message>
    <message>
        <source>Added folder</source>
        <translation>添加了文件夹</translation>
    </message>
    <message>
        <source>Remove folder</source>
        <translation>删除了文件夹</translation>
    </message>
    <message>
        <source>Rename folder</source>
        <translation>重命名了文件夹</translation>
    </message>
    <message>
        <source>Move folder</source>
        <translation>移动了文件夹</translation>
    </message>
    <message>
        <source>and %1 more</source>
        <translation>等 %1 个</translation>
    </message>
    <message>
        <source>files</source>
        <translation>文件</translation>
    </message>
    <message>
        <source>folders</source>
        <translation>文件夹</translation>
    </message>
    <message>
        <source>Restore repository to status at</source>
        <translation>将资料库还原到以下时间的状态：</translation>
    </message>
    <message>
        <source>Reverted file &quot;%1&quot; to status at %2.</source>
        <translation>已将文件“%1”还原到 %2 时的状态。</translation>
    </message>
    <message>
        <source>Recovered folder</source>
        <translation>恢复了文件夹</translation>
    </message>
    <message>
        <source>Changed repository name or description</source>
        <translation>修改了资料库名称或描述</translation>
    </message>
    <message>
        <source>Auto merge by system</source>
        <translation>系统自动合并</translation>
    </message>
    <message>
        <source>Real Time</source>
        <translation>实时</translation>
    </message>
    <message>
        <source>Mandatory</source>
        <translation>强制</translation>
    </message>
    <message>
        <source>Timing</source>
        <translation>定时</translation>
    </message>
    <message>
        <source>Minutes</source>
        <translation>分钟</translation>
    </message>
    <message>
        <source>Invalid file id</source>
        <translation>无效的文件 ID</translation>
    </message>
    <message>
        <source>Access denied</source>
        <translation>拒绝访问</translation>
    </message>
    <message>
        <source>Network connection failed</source>
        <translation>网络连接失败</translation>
    </message>
    <message>
        <source>File transfer over actual length</source>
        <translation>文件传输超出实际长度</translation>
    </message>
</context>
<context>
    <name>SelectBoxPage</name>
    <message>
        <source>Select Drive</source>
        <translation>选择盘符</translation>
    </message>
    <message>
        <source>Your database data is displayed as a file directory on a separate disk on your computer. Select the drive symbol</source>
        <translation>您的资料库数据将以文件目录的形式显示在电脑上一个单独的磁盘中，请选择盘符</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
</context>
<context>
    <name>SetRepoPasswordDialog</name>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Please Provide the Repository Password</source>
        <translation>请提供资料库密码</translation>
    </message>
    <message>
        <source>Password for repository %1</source>
        <translation>资料库 %1 的密码</translation>
    </message>
    <message>
        <source>Please enter the password</source>
        <translation>请输入密码</translation>
    </message>
    <message>
        <source>Incorrect password</source>
        <translation>密码错误</translation>
    </message>
    <message>
        <source>Unknown error</source>
        <translation>未知错误</translation>
    </message>
</context>
<context>
    <name>SettingDialog</name>
    <message>
        <source>Settings</source>
        <translation>设置</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>保存</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
    <message>
        <source>Basic</source>
        <translation>基本</translation>
    </message>
    <message>
        <source>Open notification</source>
        <translation>开启通知</translation>
    </message>
    <message>
        <source>Auto run</source>
        <translation>开机自动运行</translation>
    </message>
    <message>
        <source>New version check once starts</source>
        <translation>启动时检查新版本</translation>
    </message>
    <message>
        <source>Add Server</source>
        <translation>添加服务器</translation>
    </message>
    <message>
        <source>Add</source>
        <translation>添加</translation>
    </message>
    <message>
        <source>Please add the server login address first</source>
        <translation>请先添加服务器登录地址</translation>
    </message>
    <message>
        <source>Default</source>
        <translation>默认</translation>
    </message>
    <message>
        <source>Please choose a folder</source>
        <translation>请选择文件夹</translation>
    </message>
    <message>
        <source>is not a valid server address</source>
        <translation>不是有效的服务器地址</translation>
    </message>
    <message>
        <source>It has to start with http:// or https://</source>
        <translation>必须以 http:// 或 https:// 开头</translation>
    </message>
    <message>
        <source>Address: </source>
        <translation>地址：</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>删除</translation>
    </message>
    <message>
        <source>It cannot contain a comma</source>
        <translation>不能包含逗号</translation>
    </message>
    <message>
        <source>Auto run could not be turned on: the autostart entry could not be written.</source>
        <translation>无法开启开机自动运行：自启动项无法写入。</translation>
    </message>
    <message>
        <source>Auto run could not be turned off: the autostart entry could not be removed.</source>
        <translation>无法关闭开机自动运行：自启动项无法删除。</translation>
    </message>
    <message>
        <source>The change could not be saved: %1 cannot be written.</source>
        <translation>更改无法保存：无法写入 %1。</translation>
    </message>
</context>
<context>
    <name>SslConfirmDialog</name>
    <message>
        <source>%1 uses an invalid security certificate. The connection may be insecure. Do you want to continue?</source>
        <translation>%1 使用了无效的安全证书，连接可能不安全。是否继续？</translation>
    </message>
    <message>
        <source>Current RSA key fingerprint is %1</source>
        <translation>当前 RSA 密钥指纹为 %1</translation>
    </message>
    <message>
        <source>Previous RSA key fingerprint is %1</source>
        <translation>之前的 RSA 密钥指纹为 %1</translation>
    </message>
    <message>
        <source>Untrusted Connection</source>
        <translation>不受信任的连接</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
</context>
<context>
    <name>TransferIdleGuard</name>
    <message>
        <source>No answer came within %1 ms after the transfer was sent.</source>
        <translation>传输发出后 %1 毫秒内没有应答。</translation>
    </message>
    <message>
        <source>No data moved for %1 ms.</source>
        <translation>%1 毫秒内没有数据传输。</translation>
    </message>
</context>
<context>
    <name>UninstallHelperDialog</name>
    <message>
        <source>Clear Data</source>
        <translation>清除数据</translation>
    </message>
    <message>
        <source>Whether to clear user data?</source>
        <translation>是否清除用户数据？</translation>
    </message>
    <message>
        <source>Confirm the deletion</source>
        <translation>确认删除</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>The user data could not be deleted in full: what is left is in %1.</source>
        <translation>用户数据未能全部删除：剩余的数据位于 %1。</translation>
    </message>
</context>
<context>
    <name>UpLoadTask</name>
    <message>
        <source> upload</source>
        <translation> 上传</translation>
    </message>
    <message>
        <source>Transmit a message</source>
        <translation>传输消息</translation>
    </message>
    <message>
        <source> started</source>
        <translation>已开始</translation>
    </message>
    <message>
        <source> paused</source>
        <translation>已暂停</translation>
    </message>
    <message>
        <source> successful</source>
        <translation>成功</translation>
    </message>
    <message>
        <source> failed</source>
        <translation>失败</translation>
    </message>
    <message>
        <source>The file changed while it was uploaded.</source>
        <translation>文件在上传过程中发生了变化。</translation>
    </message>
    <message>
        <source>Insufficient storage space</source>
        <translation>存储空间不足</translation>
    </message>
    <message>
        <source>Not have permission to upload</source>
        <translation>没有上传权限</translation>
    </message>
    <message>
        <source>Invalid parent folder.</source>
        <translation>无效的父文件夹。</translation>
    </message>
    <message>
        <source>The uploaded file type is not allowed by the system.</source>
        <translation>系统不允许上传该类型的文件。</translation>
    </message>
    <message>
        <source>File not found.</source>
        <translation>文件未找到。</translation>
    </message>
    <message>
        <source>System access be denied.</source>
        <translation>系统拒绝访问。</translation>
    </message>
    <message>
        <source>Invalid secret level.</source>
        <translation>无效的密级。</translation>
    </message>
    <message>
        <source>Need authorize again.</source>
        <translation>需要重新授权。</translation>
    </message>
    <message>
        <source>Parent folder doesn&apos;t exist.</source>
        <translation>父文件夹不存在。</translation>
    </message>
    <message>
        <source>You do not have permission to update file.</source>
        <translation>您没有更新该文件的权限。</translation>
    </message>
    <message>
        <source>The updated file type is not allowed by the system.</source>
        <translation>系统不允许更新该类型的文件。</translation>
    </message>
    <message>
        <source>Your security level cannot manipulate this file.</source>
        <translation>您的密级不能操作该文件。</translation>
    </message>
    <message>
        <source>Network link failed.</source>
        <translation>网络链接失败。</translation>
    </message>
    <message>
        <source>Network proxy link failed</source>
        <translation>网络代理链接失败</translation>
    </message>
    <message>
        <source>Network request protocol error.</source>
        <translation>网络请求协议错误。</translation>
    </message>
    <message>
        <source>Only a plain file is uploaded.</source>
        <translation>只上传普通文件。</translation>
    </message>
    <message>
        <source>The server ended the upload before it had the whole file.</source>
        <translation>服务器在收到完整文件之前结束了上传。</translation>
    </message>
    <message>
        <source>The server asked for more than the whole file.</source>
        <translation>服务器要求的数据超出了整个文件。</translation>
    </message>
    <message>
        <source>The server holds %1 bytes of the %2 sent.</source>
        <translation>服务器保存了已发送的 %2 字节中的 %1 字节。</translation>
    </message>
    <message>
        <source>The server&apos;s answer names another file than the one sent: %1</source>
        <translation>服务器的应答指向的不是所发送的文件：%1</translation>
    </message>
</context>
<context>
    <name>UpgradeDialog</name>
    <message>
        <source>Automatic Updates</source>
        <translation>自动更新</translation>
    </message>
    <message>
        <source>Your program version will be updated to the latest version</source>
        <translation>您的程序将更新到最新版本</translation>
    </message>
    <message>
        <source>Download in progress</source>
        <translation>正在下载</translation>
    </message>
    <message>
        <source>please wait</source>
        <translation>请稍候</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Installation package download failed</source>
        <translation>安装包下载失败</translation>
    </message>
    <message>
        <source>Download successful, immediately enter the installation interface</source>
        <translation>下载成功，即将进入安装界面</translation>
    </message>
    <message>
        <source>The file does not exist. Update failed.</source>
        <translation>文件不存在，更新失败。</translation>
    </message>
    <message>
        <source>The installer could not be started. Update failed.</source>
        <translation>无法启动安装程序，更新失败。</translation>
    </message>
    <message>
        <source>%1 cannot be made</source>
        <translation>无法创建 %1</translation>
    </message>
    <message>
        <source>The update failed: %1</source>
        <translation>更新失败：%1</translation>
    </message>
    <message>
        <source>the package does not carry the publisher&apos;s signature</source>
        <translation>安装包没有发布者的签名</translation>
    </message>
</context>
<context>
    <name>VersionDialog</name>
    <message>
        <source>Version</source>
        <translation>版本</translation>
    </message>
    <message>
        <source>Current version</source>
        <translation>当前版本</translation>
    </message>
    <message>
        <source>Server version</source>
        <translation>服务器版本</translation>
    </message>
    <message>
        <source>Update</source>
        <translation>更新</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Requesting the latest version ...</source>
        <translation>正在获取最新版本……</translation>
    </message>
    <message>
        <source>Server_version</source>
        <translation>服务器版本</translation>
    </message>
    <message>
        <source>Automatic updates are not set up for this installation.</source>
        <translation>此安装未设置自动更新。</translation>
    </message>
</context>
</TS>
